#include "platform/tracing_port.h"

namespace karvo {

// One write per line: the line and its end go to the stream together. The
// longest line ("out control " and eight digits) is 20 characters, so the
// line end fits in place of the terminating NUL.
void TracingPort::line(PortEvent::Kind kind, std::uint32_t value) {
    char text[event_line_size];
    std::size_t length = format_event_into({kind, value}, text);
    text[length++] = '\n';
    std::fwrite(text, 1, length, out_);
}

void TracingPort::write_data(std::uint8_t value) {
    line(PortEvent::Kind::out_data, value);
    inner_.write_data(value);
}

void TracingPort::write_control(std::uint8_t value) {
    line(PortEvent::Kind::out_control, value);
    inner_.write_control(value);
}

std::uint8_t TracingPort::read_status() {
    const std::uint8_t value = inner_.read_status();
    line(PortEvent::Kind::in_status, value);
    return value;
}

void TracingPort::mark_wait(std::int32_t units) {
    line(PortEvent::Kind::wait, static_cast<std::uint32_t>(units));
    inner_.mark_wait(units);
}

void TracingPort::mark_delay(unsigned ms) {
    line(PortEvent::Kind::delay, ms);
    inner_.mark_delay(ms);
}

}  // namespace karvo
