/*
 * Turns the text of a port option into an opened port paired with a real clock, and finds or
 * numbers the kernel's parallel port devices. The parsers are strict: they return empty on
 * malformed or out-of-range text and leave the message to the caller. Both base parsers share one
 * range check, so neither yields a base outside the limits in the header.
 */
#include "platform/hardware_ports.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/direct_io_port.h"
#include "platform/exit.h"
#include "platform/ppdev_port.h"
#include "platform/real_clock.h"

namespace karvo {
namespace {

constexpr const char* io_prefix = "io:";
constexpr const char* parport_prefix = "/dev/parport";
constexpr const char* parport_name = "parport";
// More digits than any parport number the kernel hands out.
constexpr std::size_t parport_digits_max = 3;

// The cast matters: the C classification functions are undefined for negative char values other
// than EOF.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Expects a character that passed is_hex_digit(): 'b' and 'B' both give 1 + 10 = 11.
unsigned hex_value(char c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    return static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

bool in_io_range(unsigned long value) {
    return value >= lowest_io_base && value <= highest_io_base;
}

}  // namespace

std::optional<std::uint16_t> parse_io_port(const std::string& text) {
    const std::string prefix(io_prefix);
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::size_t i = prefix.size();
    // The 0x is optional, but digits must follow: "io:0x" leaves i at the end of the text and is
    // refused below.
    if (text.size() >= i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        i += 2;
    if (i == text.size()) return std::nullopt;
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (!is_hex_digit(c)) return std::nullopt;
        // For "io:0x378" the value goes 3, 55, 888, which is 0x378.
        value = value * 16 + hex_value(c);
        if (value > highest_io_base) return std::nullopt;  // also stops any overflow
    }
    if (!in_io_range(value)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::optional<std::uint16_t> parse_base_addr(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size() || !is_digit(text[i])) return std::nullopt;
    unsigned long value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > highest_io_base) return std::nullopt;
    }
    // The number must end at a blank or at the end of the text, so "888x" is refused while
    // "888\t1912\n" gives 888.
    if (i < text.size() && !is_blank(text[i])) return std::nullopt;
    if (!in_io_range(value)) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Looks at the last path component alone, so a bare "parport1" works too. The result is not
// checked against parport_count_max: "parport20" gives 20.
std::optional<unsigned> parport_number(const std::string& device) {
    const std::size_t slash = device.rfind('/');
    const std::string name = slash == std::string::npos ? device : device.substr(slash + 1);
    const std::string prefix(parport_name);
    if (name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string digits = name.substr(prefix.size());
    // At most three digits also keeps the sum below from overflowing.
    if (digits.empty() || digits.size() > parport_digits_max) return std::nullopt;
    unsigned n = 0;
    for (const char c : digits) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
}

OpenedPort open_ppdev_port(const std::string& device) {
    return {std::make_unique<RealClock>(), std::make_unique<PpdevPort>(device)};
}

OpenedPort open_direct_io_port(const std::string& text) {
    const auto base = parse_io_port(text);
    // fail() throws, so base holds a value when it is dereferenced below.
    if (!base)
        fail("--port %s: not a valid I/O base; give it in hex from 0x%03X to 0x%04X, e.g. "
             "--port io:0x378",
             text.c_str(), lowest_io_base, highest_io_base);
    return {std::make_unique<RealClock>(), std::make_unique<DirectIoPort>(*base)};
}

// Tries the numbers upward from 0, so the lowest one present wins. stat() shows that the name
// exists, not that the user may open it.
std::optional<std::string> find_first_parport() {
    for (unsigned n = 0; n < parport_count_max; ++n) {
        const std::string path = parport_prefix + std::to_string(n);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return path;
    }
    return std::nullopt;
}

}  // namespace karvo
