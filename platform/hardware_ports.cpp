#include "platform/hardware_ports.h"

#include <sys/stat.h>

#include "platform/exit.h"

namespace karvo {

OpenedPort open_ppdev_port(const std::string& device) {
    fail("--port %s: the ppdev backend is not available yet; use --port sim", device.c_str());
}

OpenedPort open_direct_io_port(const std::string& spec) {
    fail("--port %s: direct port I/O is not available yet; use --port sim", spec.c_str());
}

std::optional<std::string> find_first_parport() {
    for (int n = 0; n < 8; ++n) {
        const std::string path = "/dev/parport" + std::to_string(n);
        struct stat info {};
        if (stat(path.c_str(), &info) == 0) return path;
    }
    return std::nullopt;
}

}  // namespace karvo
