// The wall clock: ticks from CLOCK_MONOTONIC (so no midnight wrap), a sleeping
// millisecond delay and a real empty loop for the delay unit.
#pragma once

#include "platform/clock.h"

namespace karvo {

class RealClock final : public Clock {
public:
    std::uint32_t ticks() override;
    void delay_ms(unsigned ms) override;
    void spin(std::int32_t n) override;
    std::uint64_t now_ns() override;
};

}  // namespace karvo
