// The real printer-port backends: the kernel's ppdev interface and direct
// port I/O. Each fails with a clear message (exit code 1) when the port
// cannot be used, before anything is written to it.
#pragma once

#include <optional>
#include <string>

#include "platform/port_backend.h"

namespace karvo {

// --port /dev/parportN
OpenedPort open_ppdev_port(const std::string& device);
// --port io:0xBASE
OpenedPort open_direct_io_port(const std::string& spec);
// The first /dev/parportN that exists, if any.
std::optional<std::string> find_first_parport();

}  // namespace karvo
