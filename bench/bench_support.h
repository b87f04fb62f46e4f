// Pieces shared by the benchmarks: a console that swallows everything, a port
// layer that counts accesses, the board wired as the program wires it, and
// the figures of real hardware that the measurements are read against.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "board/board_states.h"
#include "board/delay_unit.h"
#include "board/register_bus.h"
#include "chip/chip_operations.h"
#include "chip/device_table.h"
#include "image/code_buffer.h"
#include "platform/console.h"
#include "platform/port.h"
#include "platform/port_backend.h"
#include "sim/sim_port.h"

namespace karvo::bench {

// One access to an ISA-compatible printer port: about 1 us of bus cycle.
inline constexpr double isa_access_ns = 1000.0;

// A delay unit as the calibration means it: 10/33 of an 18.2 Hz tick, if the
// tick reads of the probes cost nothing.
inline constexpr double nominal_unit_ms = 10.0 / 33.0 * 1000.0 * 65536.0 / 1193182.0;

// Output goes nowhere; no key is ever waiting.
class NullConsole : public Console {
public:
    void clear_screen() override {}
    void goto_xy(int, int) override {}
    void write(std::string_view text) override { benchmark::DoNotOptimize(text.data()); }
    int read_key() override { return key::escape; }
    bool key_pressed() override { return false; }
    std::string input_word() override { return {}; }
    std::optional<std::uint16_t> input_hex4() override { return std::nullopt; }
    void tone_on(unsigned) override {}
    void tone_off() override {}
    void run_shell_command(const char*) override {}
};

// Passes everything to the port beneath and counts the register accesses.
// Used outside the timed loops, to learn how many accesses an operation makes.
class CountingPort final : public Port {
public:
    explicit CountingPort(Port& inner) : inner_(inner) {}
    void write_data(std::uint8_t value) override {
        ++accesses;
        inner_.write_data(value);
    }
    void write_control(std::uint8_t value) override {
        ++accesses;
        inner_.write_control(value);
    }
    std::uint8_t read_status() override {
        ++accesses;
        return inner_.read_status();
    }
    void mark_wait(std::int32_t units) override { inner_.mark_wait(units); }
    void mark_delay(unsigned ms) override { inner_.mark_delay(ms); }
    std::optional<std::uint16_t> io_base() const override { return inner_.io_base(); }

    std::uint64_t accesses = 0;

private:
    Port& inner_;
};

// The simulated board with the program's layers on top, left as start-up
// leaves it: programming state, address-high toggle done, resting code.
// With `counting`, a CountingPort sits between the bus and the board.
struct SimBench {
    explicit SimBench(const std::string& options, char device_digit = '5', bool counting = false)
        : opened(open_sim_port(options)),
          counter(counting ? std::make_unique<CountingPort>(*opened.port) : nullptr),
          top(counter ? *counter : *opened.port),
          bus(top),
          delay(*opened.clock, top) {
        delay.calibrate_delay(console);
        buffer.allocate_code_buffer(console);
        bus.locate_printer_port();
        enter_programming_state(bus);
        toggle_address_high(bus, delay);
        bus.set_command(resting_code);
        devices.select_by_digit(device_digit, console);
    }

    // Accesses counted since the last call (needs `counting`).
    std::uint64_t take_count() {
        const std::uint64_t n = counter->accesses;
        counter->accesses = 0;
        return n;
    }

    OpenedPort opened;
    std::unique_ptr<CountingPort> counter;
    Port& top;
    RegisterBus bus;
    DelayUnit delay;
    NullConsole console;
    DeviceSelection devices;
    CodeBuffer buffer;
    ChipOperations ops{bus, delay, console, devices, buffer};
};

// Seconds per access: the run's time over `accesses_per_iteration` accesses
// per iteration.
inline benchmark::Counter per_access(double accesses_per_iteration) {
    return benchmark::Counter(accesses_per_iteration,
                              benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

}  // namespace karvo::bench
