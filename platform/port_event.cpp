#include "platform/port_event.h"

#include <cstdio>
#include <ostream>

namespace karvo {

std::string format_event(const PortEvent& event) {
    char line[32];
    switch (event.kind) {
    case PortEvent::Kind::out_data:
        std::snprintf(line, sizeof line, "out data %02X", static_cast<unsigned>(event.value));
        break;
    case PortEvent::Kind::out_control:
        std::snprintf(line, sizeof line, "out control %02X", static_cast<unsigned>(event.value));
        break;
    case PortEvent::Kind::in_status:
        std::snprintf(line, sizeof line, "in status %02X", static_cast<unsigned>(event.value));
        break;
    case PortEvent::Kind::wait:
        std::snprintf(line, sizeof line, "wait %d", static_cast<int>(event.value));
        break;
    case PortEvent::Kind::delay:
        std::snprintf(line, sizeof line, "delay %u", static_cast<unsigned>(event.value));
        break;
    }
    return line;
}

std::ostream& operator<<(std::ostream& out, const PortEvent& event) {
    return out << format_event(event);
}

}  // namespace karvo
