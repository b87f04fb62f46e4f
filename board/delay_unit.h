// The delay unit: every wait the board needs is a count of units, each unit
// 10 × spin(delay_unit), i.e. 100 × delay_unit empty loop iterations, with
// delay_unit measured once at start-up against the 18.2 Hz tick count.
#pragma once

#include <array>
#include <cstdint>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/port.h"

namespace karvo {

class DelayUnit {
public:
    // `marks` receives a timing mark for each wait (for traces and tests).
    DelayUnit(Clock& clock, Port& marks) : clock_(clock), marks_(marks) {}

    // Measures delay_unit and prints "CO =%d\n".
    void calibrate_delay(Console& console);

    // n outer iterations of 10 empty iterations.
    void spin(std::int32_t n) { clock_.spin(n); }
    // n units: n × 10 × spin(delay_unit).
    void wait_units(std::int32_t n);
    // The platform's millisecond delay.
    void delay_ms(unsigned ms);
    // The 18.2 Hz tick count.
    std::uint32_t ticks() { return clock_.ticks(); }

    std::int32_t delay_unit() const { return delay_unit_; }
    void set_delay_unit(std::int32_t value) { delay_unit_ = value; }

    // Probes counted in six measurements -> delay_unit. Measurement 0 starts
    // somewhere inside a tick and is left out; the mean of the other five,
    // over 33, is the unit (for non-negative counts: sum / 165).
    static std::int32_t delay_unit_from(const std::array<std::int32_t, 6>& probes);

private:
    std::int32_t measure_one_tick();

    Clock& clock_;
    Port& marks_;
    // 32 bits wide: a current PC counts over a million probes per tick, which
    // a 16-bit count would overflow.
    std::int32_t delay_unit_ = 0;
};

}  // namespace karvo
