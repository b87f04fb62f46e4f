/*
 * Picks the answer to a status read, using up scripted values first.
 */
#include "platform/recording_port.h"

namespace karvo {

std::uint8_t RecordingPort::read_status() {
    std::uint8_t value = status_default;
    if (!status_script.empty()) {
        value = status_script.front();
        status_script.pop_front();
    } else if (status_source) {
        value = status_source();
    }
    // Recorded last, so anything status_source itself records comes before it.
    record({PortEvent::Kind::in_status, value});
    return value;
}

}  // namespace karvo
