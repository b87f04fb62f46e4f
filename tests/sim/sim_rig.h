// The simulated board driven the way the program drives it: register bus,
// delay unit and chip operations over a board opened from --port sim options,
// always on the virtual clock.
#pragma once

#include <string>
#include <vector>

#include "board/board_states.h"
#include "board/delay_unit.h"
#include "board/register_bus.h"
#include "chip/chip_operations.h"
#include "chip/device_table.h"
#include "image/code_buffer.h"
#include "sim/sim_board.h"
#include "sim/sim_port.h"
#include "support/fake_console.h"

namespace karvo::test {

struct SimRig {
    // `options` as after "--port sim,"; clock=virtual is added.
    explicit SimRig(const std::string& options = "")
        : opened(open_sim_port(options.empty() ? "clock=virtual" : "clock=virtual," + options)),
          board(dynamic_cast<sim::Board&>(*opened.port)),
          clock(*opened.clock) {
        buffer.allocate_code_buffer(console);
        delay.calibrate_delay(console);
        // What start-up leaves: programming state, resting code.
        enter_programming_state(bus);
        toggle_address_high(bus, delay);
        bus.set_command(resting_code);
        console.screen.clear();
    }

    sim::Chip& chip() { return *board.chip(); }

    // The device digit of the command-line run: '2', '5', or the 89C51.
    void select(char digit) {
        devices.select_by_digit(digit, console);
        console.screen.clear();
    }

    void load_image(const std::vector<std::uint8_t>& bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer.data());
        buffer.image_length = static_cast<std::uint16_t>(bytes.size());
        buffer.sum0 = byte_sum(buffer.data(), bytes.size());
    }

    // One byte read in the given read mode, with the read line set.
    std::uint8_t read_byte(std::uint16_t address, std::uint8_t mode = mode_read_code) {
        bus.set_read_line();
        bus.set_command(mode);
        bus.set_address_high(static_cast<std::uint8_t>(address >> 8));
        bus.set_address_low(static_cast<std::uint8_t>(address & 0xFF));
        return bus.read_chip_byte();
    }

    // One PROG pulse in write mode, as programming gives it; the chip is
    // left busy with its write.
    void write_byte(std::uint16_t address, std::uint8_t value) {
        bus.clear_read_line();
        bus.set_command(mode_write_code);
        bus.set_address_high(static_cast<std::uint8_t>(address >> 8));
        bus.set_address_low(static_cast<std::uint8_t>(address & 0xFF));
        bus.set_data(value);
        bus.set_command(prog_low(mode_write_code));
        bus.set_command(mode_write_code);
    }

    std::vector<std::uint8_t> code() {
        return {chip().code(), chip().code() + chip().size()};
    }

    OpenedPort opened;
    sim::Board& board;
    Clock& clock;
    RegisterBus bus{*opened.port};
    DelayUnit delay{clock, *opened.port};
    FakeConsole console;
    DeviceSelection devices;
    CodeBuffer buffer;
    ChipOperations ops{bus, delay, console, devices, buffer};
};

}  // namespace karvo::test
