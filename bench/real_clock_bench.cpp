// The delay unit on the real clock: how the calibration spreads from run to
// run, how long a unit really lasts next to the 10/33 tick the calibration
// aims at, and how long start-up takes before the first screen. These run
// the real busy loops, so they use few iterations.
#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "console/program.h"
#include "platform/exit.h"
#include "platform/real_clock.h"

namespace karvo::bench {
namespace {

// Units waited by the operations, from their wait constants: an erase with
// its closing blank check, a programming run with its closing verification,
// and the address-high toggle of start-up.
constexpr std::int32_t erase_units = erase_pulse_wait + erase_recovery_wait + read_mode_settle_wait;
constexpr std::int32_t program_units =
    program_start_wait + write_mode_settle_wait + program_end_wait + read_mode_settle_wait;
constexpr std::int32_t start_up_units = 4 * address_high_toggle_wait;

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The two halves of a calibration probe: one tick read and one spin(1). A
// unit is 10/33 of a tick only as far as the tick read is free.
void probe_tick_read(benchmark::State& state) {
    RealClock clock;
    for (auto _ : state) benchmark::DoNotOptimize(clock.ticks());
}

void probe_spin_1(benchmark::State& state) {
    RealClock clock;
    for (auto _ : state) clock.spin(1);
}

// The monotonic time alone, the part of the tick read that is the system's.
void probe_now_ns(benchmark::State& state) {
    RealClock clock;
    for (auto _ : state) benchmark::DoNotOptimize(clock.now_ns());
}

void calibrate_delay(benchmark::State& state) {
    RealClock clock;
    NoPort marks;
    NullConsole console;
    DelayUnit delay(clock, marks);
    std::vector<std::int32_t> units;
    for (auto _ : state) {
        delay.calibrate_delay(console);
        units.push_back(delay.delay_unit());
    }
    const auto [low, high] = std::minmax_element(units.begin(), units.end());
    state.counters["delay_unit_min"] = *low;
    state.counters["delay_unit_max"] = *high;
    state.counters["delay_unit_mean"] =
        std::accumulate(units.begin(), units.end(), 0.0) / static_cast<double>(units.size());
}

// wait_units(N) after one calibration; unit_ms is the measured length of
// one unit, nominal_ms the 10/33 tick.
void wait_units(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    RealClock clock;
    NoPort marks;
    NullConsole console;
    DelayUnit delay(clock, marks);
    delay.calibrate_delay(console);

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) delay.wait_units(n);
    const double unit_s = seconds_since(start) / static_cast<double>(state.iterations() * n);

    state.counters["delay_unit"] = delay.delay_unit();
    state.counters["unit_ms"] = unit_s * 1e3;
    state.counters["nominal_ms"] = nominal_unit_ms;
    state.counters["vs_nominal"] = unit_s * 1e3 / nominal_unit_ms;
    state.counters["erase_waits_s"] = unit_s * erase_units;
    state.counters["program_waits_s"] = unit_s * program_units;
    state.counters["start_up_waits_s"] = unit_s * start_up_units;
}

// From the program's start to its first key read, with the simulated 89C55
// on the real clock: start-up (calibration, programming state, the
// address-high toggle of 4 x 70 units, resting code), the default file's
// load and the first status screen. The first key is Esc, which ends the
// program; the time up to that key is what the user waits.
class FirstKeyConsole final : public NullConsole {
public:
    int read_key() override {
        if (!first_key) first_key = std::chrono::steady_clock::now();
        return NullConsole::read_key();
    }

    std::optional<std::chrono::steady_clock::time_point> first_key;
};

void start_up(benchmark::State& state) {
    OpenedPort opened = open_sim_port("chip=89c55");
    double start_up_s = 0;
    double first_screen_s = 0;
    std::int32_t unit = 0;
    for (auto _ : state) {
        FirstKeyConsole console;
        const auto start = std::chrono::steady_clock::now();
        Program program(console, *opened.port, *opened.clock);
        program.start_up();
        start_up_s += seconds_since(start);
        unit = program.delay.delay_unit();
        try {
            program.run({});
        } catch (const ProgramExit&) {
        }
        if (!console.first_key) {
            state.SkipWithError("the menu never asked for a key");
            return;
        }
        first_screen_s += std::chrono::duration<double>(*console.first_key - start).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["delay_unit"] = unit;
    state.counters["start_up_s"] = start_up_s / runs;
    state.counters["first_key_s"] = first_screen_s / runs;
}

// Short ones: three runs each on the shared machine, the median the figure.
BENCHMARK(probe_tick_read)->Repetitions(3)->DisplayAggregatesOnly(true);
BENCHMARK(probe_now_ns)->Repetitions(3)->DisplayAggregatesOnly(true);
BENCHMARK(probe_spin_1)->Repetitions(3)->DisplayAggregatesOnly(true);
BENCHMARK(calibrate_delay)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(wait_units)->Arg(30)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(start_up)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace karvo::bench
