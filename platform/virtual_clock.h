// A simulated clock for the simulated board: time moves only by the fixed
// costs below, so runs are fast and two identical runs behave identically.
#pragma once

#include "platform/clock.h"

namespace karvo {

class VirtualClock final : public Clock {
public:
    // Costs modelled on a PC of the printer-port era: one spin outer
    // iteration (ten empty loop iterations) takes half a microsecond, a read
    // of the BIOS tick count a tenth of one. A port bus cycle is charged by
    // the device through account_ns (about 1 us on an ISA printer port).
    static constexpr std::uint64_t spin_iteration_ns = 500;
    static constexpr std::uint64_t tick_read_ns = 100;

    std::uint32_t ticks() override;
    void delay_ms(unsigned ms) override { now_ += static_cast<std::uint64_t>(ms) * 1000000u; }
    void spin(std::int32_t n) override;
    std::uint64_t now_ns() override { return now_; }
    void account_ns(std::uint64_t ns) override { now_ += ns; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace karvo
