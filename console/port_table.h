// The --port backends, one named entry each.
#pragma once

#include <optional>
#include <string>

#include "platform/port_backend.h"

namespace karvo {

struct PortBackend {
    const char* name;
    // True when the --port value names this backend.
    bool (*matches)(const std::string& port_value);
    OpenedPort (*open)(const std::string& port_value);
};

// Opens the backend that the --port value names; without one, the first
// /dev/parportN, or no board at all. Fails on a value no backend takes.
OpenedPort open_port(const std::optional<std::string>& port_value);

}  // namespace karvo
