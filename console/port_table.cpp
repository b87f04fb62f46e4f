#include "console/port_table.h"

#include "platform/exit.h"
#include "platform/hardware_ports.h"
#include "platform/real_clock.h"
#include "sim/sim_port.h"

namespace karvo {
namespace {

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

OpenedPort open_sim(const std::string& port_value) {
    return open_sim_port(port_value.size() > 3 ? port_value.substr(4) : std::string());
}

constexpr PortBackend backends[] = {
    {"sim", [](const std::string& s) { return s == "sim" || starts_with(s, "sim,"); }, open_sim},
    // Any absolute path: a ppdev node may also be reached through a link
    // that a udev rule made; a file that is not one is refused by its ioctl.
    {"ppdev", [](const std::string& s) { return starts_with(s, "/"); }, open_ppdev_port},
    {"io", [](const std::string& s) { return starts_with(s, "io:"); }, open_direct_io_port},
};

}  // namespace

OpenedPort open_port(const std::optional<std::string>& port_value) {
    if (!port_value) {
        if (const auto device = find_first_parport()) return open_ppdev_port(*device);
        return {std::make_unique<RealClock>(), std::make_unique<NoPort>()};
    }
    for (const PortBackend& backend : backends)
        if (backend.matches(*port_value)) return backend.open(*port_value);
    fail("--port %s: unknown port; use /dev/parportN, io:0xBASE or sim[,options]",
         port_value->c_str());
}

}  // namespace karvo
