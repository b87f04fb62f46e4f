// --port sim[,OPTIONS]: the simulated programmer board with a chip in its
// socket.
#pragma once

#include <string>

#include "platform/port_backend.h"

namespace karvo {

// `options` is the text after "sim" and its comma ("" for none). The port is
// a sim::Board; the clock is a VirtualClock with clock=virtual, else a
// RealClock, and the board keeps its time by it. Fails on a bad option or
// flash file.
OpenedPort open_sim_port(const std::string& options);

}  // namespace karvo
