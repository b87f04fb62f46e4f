/*
 * Turns a port event into its one-line text. format_event_into fills the caller's buffer,
 * format_event copies the result into a string, and the stream operator prints that string.
 * Register values that fit a byte get their hex digits by hand; timing marks and wider values go
 * through snprintf.
 */
#include "platform/port_event.h"

#include <cstdio>
#include <cstring>
#include <ostream>

namespace karvo {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr std::uint32_t byte_max = 0xFF;

// `prefix` then the byte as two upper-case hex digits, as "%02X" gives it.
std::size_t byte_line(const char* prefix, std::uint32_t value, char (&line)[event_line_size]) {
    // The longest prefix has 12 characters, so digits and NUL end within 15 of the 32 bytes.
    const std::size_t length = std::strlen(prefix);
    std::memcpy(line, prefix, length);
    line[length] = hex_digits[(value >> 4) & 0x0F];
    line[length + 1] = hex_digits[value & 0x0F];
    line[length + 2] = '\0';
    return length + 2;
}

// A negative snprintf result means failure and counts as length 0 instead of wrapping to a huge
// size.
std::size_t printed(int length) { return length < 0 ? 0 : static_cast<std::size_t>(length); }

}  // namespace

std::size_t format_event_into(const PortEvent& event, char (&line)[event_line_size]) {
    const char* prefix = nullptr;
    switch (event.kind) {
    case PortEvent::Kind::out_data: prefix = "out data "; break;
    case PortEvent::Kind::out_control: prefix = "out control "; break;
    case PortEvent::Kind::in_status: prefix = "in status "; break;
    case PortEvent::Kind::wait:
        // The cast brings back the sign: a stored 0xFFFFFFFF prints as "wait -1".
        return printed(std::snprintf(line, sizeof line, "wait %d", static_cast<int>(event.value)));
    case PortEvent::Kind::delay:
        return printed(
            std::snprintf(line, sizeof line, "delay %u", static_cast<unsigned>(event.value)));
    }
    if (prefix == nullptr) {
        line[0] = '\0';
        return 0;
    }
    // Port values are bytes; anything wider keeps all its digits.
    if (event.value > byte_max)
        return printed(std::snprintf(line, sizeof line, "%s%02X", prefix,
                                     static_cast<unsigned>(event.value)));
    return byte_line(prefix, event.value, line);
}

std::string format_event(const PortEvent& event) {
    char line[event_line_size];
    const std::size_t length = format_event_into(event, line);
    return std::string(line, length);
}

std::ostream& operator<<(std::ostream& out, const PortEvent& event) {
    return out << format_event(event);
}

}  // namespace karvo
