/*
 * Turns the text after "sim," into a SimOptions in one pass over the comma-separated items, then
 * checks the result as a whole. A bad value goes to fail(), which ends the program, so the code
 * after such a test can rely on what it parsed. Rules that join several options, such as "empty"
 * against chip options or a worn cell's address against the chip's size, wait until the loop is
 * done, so that the order of the options does not matter.
 */
#include "sim/sim_options.h"

#include <cctype>
#include <cstdlib>

#include "platform/exit.h"

namespace karvo::sim {
namespace {

constexpr const char* usage =
    "use chip=89c51|89c52|89c55, vpp=5|12, empty, flash=PATH, clock=virtual|real, "
    "base=0xNNN, stuck=ADDR:VALUE or flip=ADDR:MASK";

// The last I/O address of the port (base + 2) must be a 16-bit address too.
constexpr unsigned long io_base_max = 0xFFFD;
constexpr unsigned long byte_max = 0xFF;
constexpr unsigned long address_max = 0xFFFF;

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, and a plain char may be negative.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Hex digits with an optional 0x, the whole text, at most `max`.
std::optional<unsigned long> parse_hex(const std::string& text, unsigned long max) {
    std::string digits = text;
    // Needs more than two characters, so a bare "0x" keeps its x and fails the digit test below.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    // Eight digits are at most FFFFFFFFH, which fits even a 32-bit unsigned long, so strtoul
    // cannot overflow.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    // strtoul alone would accept leading blanks, a sign or trailing text.
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const unsigned long value = std::strtoul(digits.c_str(), nullptr, 16);
    if (value > max) return std::nullopt;
    return value;
}

CellFault parse_cell(const std::string& item, const std::string& value, const char* second) {
    // Splits at the first colon: 0123:5A gives address 0123H and byte 5AH, while a second colon
    // lands in the byte's text and fails there.
    const auto colon = value.find(':');
    const auto address =
        colon == std::string::npos ? std::nullopt : parse_hex(value.substr(0, colon), address_max);
    const auto byte =
        colon == std::string::npos ? std::nullopt : parse_hex(value.substr(colon + 1), byte_max);
    if (!address || !byte)
        fail("--port sim: %s: expected ADDR:%s in hex, e.g. 0123:5A", item.c_str(), second);
    return {static_cast<std::uint16_t>(*address), static_cast<std::uint8_t>(*byte)};
}

void check_inside(const std::vector<CellFault>& cells, const char* name, const ChipModel& chip) {
    // Addresses count from 0, so the 89C51 with its 4096 bytes takes 0FFFH and rejects 1000H.
    for (const CellFault& cell : cells)
        if (cell.address >= chip.size)
            fail("--port sim: %s=%X: the address is outside the %s's %u bytes (0 to %X)", name,
                 cell.address, chip.name, chip.size, chip.size - 1u);
}

}  // namespace

SimOptions parse_sim_options(const std::string& text) {
    SimOptions options;
    bool chip_options = false;  // an option that needs a chip in the socket
    const char* chip_option = "";
    std::size_t start = 0;
    // Empty text skips the loop and keeps the defaults. Otherwise the break at the end of the text
    // stops it, and a trailing comma yields one more, empty item, which fails.
    while (!text.empty()) {
        auto comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) fail("--port sim,%s: an empty option; %s", text.c_str(), usage);

        const auto equals = item.find('=');
        // Without '=' equals is npos, and substr takes the whole item as the name.
        const std::string name = item.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : item.substr(equals + 1);
        const bool has_value = equals != std::string::npos;

        if (name == "empty" && !has_value) {
            options.empty = true;
        } else if (name == "chip" && has_value) {
            const std::string chip = lower(value);
            if (chip == "89c51") options.chip = &at89c51;
            else if (chip == "89c52") options.chip = &at89c52;
            else if (chip == "89c55") options.chip = &at89c55;
            else fail("--port sim: %s: unknown chip; use chip=89c51, 89c52 or 89c55", item.c_str());
            chip_options = true;
            // Kept for the message about "empty"; the last chip option given is the one it names.
            chip_option = "chip=";
        } else if (name == "vpp" && has_value) {
            if (value == "5") options.five_volt = true;
            else if (value == "12") options.five_volt = false;
            else fail("--port sim: %s: unknown programming voltage; use vpp=5 or vpp=12", item.c_str());
            chip_options = true;
            chip_option = "vpp=";
        } else if (name == "flash" && has_value) {
            if (value.empty()) fail("--port sim: flash=: the file name is missing; use flash=PATH");
            options.flash = value;
            chip_options = true;
            chip_option = "flash=";
        } else if (name == "clock" && has_value) {
            if (value == "virtual") options.virtual_clock = true;
            else if (value == "real") options.virtual_clock = false;
            else fail("--port sim: %s: unknown clock; use clock=virtual or clock=real", item.c_str());
        } else if (name == "base" && has_value) {
            const auto base = parse_hex(value, io_base_max);
            if (!base || *base == 0)
                fail("--port sim: %s: expected an I/O base in hex from 0x1 to 0xFFFD, e.g. base=0x378",
                     item.c_str());
            options.io_base = static_cast<std::uint16_t>(*base);
        } else if (name == "stuck" && has_value) {
            options.stuck.push_back(parse_cell(item, value, "VALUE"));
            chip_options = true;
            chip_option = "stuck=";
        } else if (name == "flip" && has_value) {
            options.flipped.push_back(parse_cell(item, value, "MASK"));
            chip_options = true;
            chip_option = "flip=";
        } else {
            fail("--port sim: %s: unknown option; %s", item.c_str(), usage);
        }
        if (comma == text.size()) break;
    }
    if (options.empty && chip_options)
        fail("--port sim: empty leaves the socket without a chip, so %s does not apply; drop one of them",
             chip_option);
    // Without chip= the cells are checked against the default 89C51. With "empty" both lists are
    // empty here, since a worn cell would have failed above.
    check_inside(options.stuck, "stuck", *options.chip);
    check_inside(options.flipped, "flip", *options.chip);
    return options;
}

}  // namespace karvo::sim
