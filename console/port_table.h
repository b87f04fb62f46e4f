// The --port backends, one named entry each.
#pragma once

#include <optional>
#include <string>

#include "platform/port_backend.h"

namespace karvo {

struct PortBackend {
    const char* name;
    // True when the spec names this backend.
    bool (*matches)(const std::string& spec);
    OpenedPort (*open)(const std::string& spec);
};

// Opens the backend that the spec names; without a spec, the first
// /dev/parportN, or no board at all. Fails on a spec no backend takes.
OpenedPort open_port(const std::optional<std::string>& spec);

}  // namespace karvo
