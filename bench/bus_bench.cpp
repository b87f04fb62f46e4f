// One register-bus operation at a time, through each stack of port layers:
// the simulated board, the recording fake that stores nothing, and the trace
// layer writing its lines to /dev/null over either of them. The counter
// per_access is the wall time of one port access.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/bench_support.h"
#include "platform/recording_port.h"
#include "platform/tracing_port.h"

namespace karvo::bench {
namespace {

// Port accesses of each operation: a register load is 16 writes, a byte
// read 8 writes and 2 status reads.
constexpr double register_load_accesses = 16;
constexpr double read_byte_accesses = 10;
// The machine is shared: three runs each, and the median is the figure.
constexpr int repetitions = 3;

enum class Stack { sim, recording, traced_recording, traced_sim };
enum class Operation { set_command, set_address_low, read_chip_byte };

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The port stack under test. Bus and delay unit sit on `top`.
struct Layers {
    explicit Layers(Stack stack) {
        Port* bottom = nullptr;
        if (stack == Stack::sim || stack == Stack::traced_sim) {
            opened = open_sim_port("clock=virtual,chip=89c55");
            bottom = opened.port.get();
        } else {
            recording.keep_events = false;
            // Both halves 0x78: the byte reads FFH.
            recording.status_default = 0x78;
            bottom = &recording;
        }
        top = bottom;
        if (stack == Stack::traced_recording || stack == Stack::traced_sim) {
            trace_file.reset(std::fopen("/dev/null", "w"));
            if (!trace_file) {
                std::perror("/dev/null");
                std::abort();
            }
            tracing = std::make_unique<TracingPort>(*bottom, trace_file.get());
            top = tracing.get();
        }
    }

    OpenedPort opened;
    RecordingPort recording;
    std::unique_ptr<std::FILE, FileCloser> trace_file;
    std::unique_ptr<TracingPort> tracing;
    Port* top = nullptr;
};

void bus(benchmark::State& state, Stack stack, Operation operation) {
    Layers layers(stack);
    RegisterBus bus(*layers.top);
    // The board as a code read leaves it: read line set, read mode, an
    // address in both registers.
    enter_programming_state(bus);
    bus.set_read_line();
    bus.set_command(mode_read_code);
    bus.set_address_high(0x00);
    bus.set_address_low(0x00);

    std::uint8_t offset = 0;
    switch (operation) {
    case Operation::set_command:
        for (auto _ : state) bus.set_command(mode_read_code);
        state.counters["per_access"] = per_access(register_load_accesses);
        break;
    case Operation::set_address_low:
        for (auto _ : state) bus.set_address_low(offset++);
        state.counters["per_access"] = per_access(register_load_accesses);
        break;
    case Operation::read_chip_byte:
        for (auto _ : state) benchmark::DoNotOptimize(bus.read_chip_byte());
        state.counters["per_access"] = per_access(read_byte_accesses);
        break;
    }
}

BENCHMARK_CAPTURE(bus, sim/set_command, Stack::sim, Operation::set_command)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, sim/set_address_low, Stack::sim, Operation::set_address_low)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, sim/read_chip_byte, Stack::sim, Operation::read_chip_byte)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, recording/set_command, Stack::recording, Operation::set_command)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, recording/read_chip_byte, Stack::recording,
                  Operation::read_chip_byte)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, traced_recording/set_command, Stack::traced_recording,
                  Operation::set_command)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, traced_recording/read_chip_byte, Stack::traced_recording,
                  Operation::read_chip_byte)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, traced_sim/set_command, Stack::traced_sim, Operation::set_command)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);
BENCHMARK_CAPTURE(bus, traced_sim/read_chip_byte, Stack::traced_sim,
                  Operation::read_chip_byte)
    ->Repetitions(repetitions)
    ->DisplayAggregatesOnly(true);

}  // namespace
}  // namespace karvo::bench
