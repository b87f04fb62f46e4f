// Time as the board code needs it: the PC's 18.2 Hz time-of-day tick, a
// millisecond delay and the empty loop that the delay unit is made of.
// Implemented by the wall clock and by the virtual clock of the simulator.
#pragma once

#include <cstdint>

namespace karvo {

// Ticks per second of the PC timer's time-of-day count: 1193182 / 65536.
inline constexpr double ticks_per_second = 1193182.0 / 65536.0;

// The tick count at a monotonic time: whole ticks since time 0, that is
// ns × 1193182 / (65536 × 10^9) rounded down. Worked in 64 bits without
// overflow: the whole seconds give timer counts s × 1193182 = q × 65536 + m,
// and the remainder m with the nanoseconds r left over adds
// (m × 10^9 + r × 1193182) / (65536 × 10^9), both terms below 1.3 × 10^15.
// The calibration reads this once per probe, so it must stay cheap: a
// 128-bit division here made up a third of the probe.
constexpr std::uint32_t ticks_at(std::uint64_t ns) {
    constexpr std::uint64_t ns_per_second = 1000000000u;
    constexpr std::uint64_t timer_hz = 1193182u;
    constexpr std::uint64_t counts_per_tick = 65536u;
    const std::uint64_t counts = ns / ns_per_second * timer_hz;
    const std::uint64_t rest = ns % ns_per_second;
    const std::uint64_t whole = counts / counts_per_tick;
    const std::uint64_t part = counts % counts_per_tick;
    return static_cast<std::uint32_t>(
        whole + (part * ns_per_second + rest * timer_hz) / (counts_per_tick * ns_per_second));
}

class Clock {
public:
    virtual ~Clock() = default;

    // Time-of-day ticks, about 18.2 a second.
    virtual std::uint32_t ticks() = 0;
    // Returns after about `ms` milliseconds.
    virtual void delay_ms(unsigned ms) = 0;
    // `n` outer iterations of an inner loop of 10 empty iterations; n <= 0
    // returns at once. This is the loop the delay unit is counted in.
    virtual void spin(std::int32_t n) = 0;
    // Monotonic time in nanoseconds, for devices that model their own timing.
    virtual std::uint64_t now_ns() = 0;
    // Time spent outside the program (one port bus cycle of a modelled
    // device). A virtual clock moves on by it; a real clock already has.
    virtual void account_ns(std::uint64_t /*ns*/) {}
};

}  // namespace karvo
