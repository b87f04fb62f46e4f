// What opening a --port backend gives: the port and the clock that goes with
// it (the simulated board may bring a virtual one). The clock is declared
// first so that it outlives the port that may hold on to it.
#pragma once

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/port.h"

namespace karvo {

struct OpenedPort {
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Port> port;
};

}  // namespace karvo
