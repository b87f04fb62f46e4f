// --port sim[,OPTIONS]: the simulated programmer board with a chip in its
// socket.
#pragma once

#include <string>

#include "platform/port_backend.h"

namespace karvo {

// `options` is the text after "sim" and its comma ("" for none).
OpenedPort open_sim_port(const std::string& options);

}  // namespace karvo
