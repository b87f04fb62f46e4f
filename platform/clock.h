// Time as the board code needs it: the PC's 18.2 Hz time-of-day tick, a
// millisecond delay and the empty loop that the delay unit is made of.
// Implemented by the wall clock and by the virtual clock of the simulator.
#pragma once

#include <cstdint>

namespace karvo {

// Ticks per second of the PC timer's time-of-day count: 1193182 / 65536.
inline constexpr double ticks_per_second = 1193182.0 / 65536.0;

// The tick count at a monotonic time: whole ticks since time 0.
constexpr std::uint32_t ticks_at(std::uint64_t ns) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(ns) * 1193182u;
    return static_cast<std::uint32_t>(scaled / (static_cast<unsigned __int128>(65536u) * 1000000000u));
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
