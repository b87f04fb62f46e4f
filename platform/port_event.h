// One event of port traffic: a register access or a timing mark. The tracing
// layer writes them one per line; tests compare tables of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace karvo {

struct PortEvent {
    enum class Kind : std::uint8_t { out_data, out_control, in_status, wait, delay };
    Kind kind;
    std::uint32_t value;

    bool operator==(const PortEvent& other) const {
        return kind == other.kind && value == other.value;
    }
    bool operator!=(const PortEvent& other) const { return !(*this == other); }
};

// "out data XX", "out control XX", "in status XX" (two upper-case hex
// digits), "wait N", "delay N" (decimal).
std::string format_event(const PortEvent& event);

// The same line into `line`, NUL-terminated, without a line end; returns its
// length. Allocates nothing and, for the register accesses, calls no printf:
// the trace layer writes one such line per port access.
inline constexpr std::size_t event_line_size = 32;
std::size_t format_event_into(const PortEvent& event, char (&line)[event_line_size]);
std::ostream& operator<<(std::ostream& out, const PortEvent& event);

namespace ev {
inline PortEvent data(std::uint8_t v) { return {PortEvent::Kind::out_data, v}; }
inline PortEvent control(std::uint8_t v) { return {PortEvent::Kind::out_control, v}; }
inline PortEvent status(std::uint8_t v) { return {PortEvent::Kind::in_status, v}; }
inline PortEvent wait(std::uint32_t units) { return {PortEvent::Kind::wait, units}; }
inline PortEvent delay(std::uint32_t ms) { return {PortEvent::Kind::delay, ms}; }
}  // namespace ev

}  // namespace karvo
