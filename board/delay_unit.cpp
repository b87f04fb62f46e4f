/*
 * Turns the clock's tick count into a busy-loop length, which wait_units then repeats; until
 * calibrate_delay or set_delay_unit has run, the unit is 0 and waits spin zero counts.
 */
#include "board/delay_unit.h"

namespace karvo {
namespace {

constexpr int measurements = 6;
constexpr int measured_ticks = 5;      // measurements 1 to 5
constexpr std::int32_t unit_share = 33;  // a unit is 10/33 of a tick's probes
constexpr int spins_per_unit = 10;

}  // namespace

std::int32_t DelayUnit::measure_one_tick() {
    std::int32_t probes = 0;
    const std::uint32_t start = clock_.ticks();
    // Any change ends it, including the wrap of the count.
    while (clock_.ticks() == start) {
        clock_.spin(1);
        ++probes;
    }
    return probes;
}

std::int32_t DelayUnit::delay_unit_from(const std::array<std::int32_t, 6>& probes) {
    std::int64_t sum = 0;
    // Five counts of 1000 sum to 5000, average 1000 and give a unit of 30; an average below 33
    // gives 0.
    for (int i = 1; i < measurements; ++i) sum += probes[static_cast<std::size_t>(i)];
    const std::int64_t average = sum / measured_ticks;
    return static_cast<std::int32_t>(average / unit_share);
}

void DelayUnit::calibrate_delay(Console& console) {
    std::array<std::int32_t, measurements> probes{};
    // The measurements must run back to back: each one ends on a tick change, so the next starts
    // at the beginning of a tick.
    for (auto& count : probes) count = measure_one_tick();
    delay_unit_ = delay_unit_from(probes);
    console.print("CO =%d\n", static_cast<int>(delay_unit_));
}

void DelayUnit::wait_units(std::int32_t n) {
    // The mark is sent even when n is zero or negative, though the loop then does nothing.
    marks_.mark_wait(n);
    for (std::int32_t unit = 0; unit < n; ++unit) {
        for (int i = 0; i < spins_per_unit; ++i) clock_.spin(delay_unit_);
    }
}

void DelayUnit::delay_ms(unsigned ms) {
    marks_.mark_delay(ms);
    clock_.delay_ms(ms);
}

}  // namespace karvo
