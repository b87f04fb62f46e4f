// Whole chip operations on a simulated 89C55 with the virtual clock, as wall
// time per run. Counters: accesses, the port accesses of one run (counted
// once beforehand through a counting layer); per_access, the wall time per
// access; isa_s, what those accesses alone would take at 1 us each on an ISA
// printer port; modelled_s, the run's time on the virtual clock, which adds
// the board's waits (in the virtual clock's delay unit) and the chip's own
// write times to 1 us per access.

#include "bench/bench_support.h"

namespace karvo::bench {
namespace {

constexpr const char* options = "clock=virtual,chip=89c55";
constexpr std::uint16_t image_bytes = 20480;  // the 89C55's code memory

// An image with no FFH byte, so that every byte needs a real write.
void load_image(CodeBuffer& buffer) {
    for (std::uint16_t k = 0; k < image_bytes; ++k)
        buffer[k] = static_cast<std::uint8_t>((k * 7u + k / 256u) % 0xFF);
    buffer.image_length = image_bytes;
    buffer.sum0 = byte_sum(buffer.data(), image_bytes);
}

// Runs `operation` once on a counting stack, then times it on a plain one.
// `prepare` runs before each run, outside the count and inside the timing
// (it is cheap next to the operation).
template <class Prepare, class Operation>
void time_operation(benchmark::State& state, Prepare prepare, Operation operation) {
    std::uint64_t accesses = 0;
    {
        SimBench counted(options, '5', true);
        prepare(counted);
        counted.take_count();
        if (!operation(counted)) {
            state.SkipWithError("the operation did not end as expected");
            return;
        }
        accesses = counted.take_count();
    }

    SimBench sim(options);
    const std::uint64_t start_ns = sim.opened.clock->now_ns();
    bool ok = true;
    for (auto _ : state) {
        prepare(sim);
        ok = operation(sim) && ok;
    }
    if (!ok) state.SkipWithError("the operation did not end as expected");
    const double runs = static_cast<double>(state.iterations());
    state.counters["accesses"] = static_cast<double>(accesses);
    state.counters["per_access"] = per_access(static_cast<double>(accesses));
    state.counters["isa_s"] = static_cast<double>(accesses) * isa_access_ns * 1e-9;
    state.counters["modelled_s"] =
        static_cast<double>(sim.opened.clock->now_ns() - start_ns) * 1e-9 / runs;
}

void no_preparation(SimBench&) {}

void blank_check(benchmark::State& state) {
    time_operation(state, no_preparation, [](SimBench& sim) {
        sim.ops.blank_check();
        return sim.ops.blank_ok == 1;
    });
}

void read_chip_all(benchmark::State& state) {
    time_operation(state, no_preparation, [](SimBench& sim) {
        sim.ops.read_chip_all();
        return sim.buffer.image_length == image_bytes;
    });
}

// Erase (with its closing blank check), program 20480 bytes, verify.
void erase_program_verify(benchmark::State& state) {
    time_operation(
        state, [](SimBench& sim) { load_image(sim.buffer); },
        [](SimBench& sim) {
            sim.ops.erase_chip();
            if (sim.ops.blank_ok != 1) return false;
            return sim.ops.program_chip() == ProgramResult::verified;
        });
}

// The machine is shared: three runs each, and the median is the figure.
constexpr int repetitions = 3;

BENCHMARK(blank_check)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(read_chip_all)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK(erase_program_verify)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace karvo::bench
