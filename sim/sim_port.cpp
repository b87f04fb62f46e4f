#include "sim/sim_port.h"

#include "platform/exit.h"

namespace karvo {

OpenedPort open_sim_port(const std::string& /*options*/) {
    fail("--port sim: the simulated board is not available yet");
}

}  // namespace karvo
