// The simulated programmer board on the printer port: the select latch and
// the bus latch, the four registers behind them, the read-back of the chip's
// byte in two halves and the chip's ready line. It sees nothing but the port
// traffic and the clock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_chip.h"

namespace karvo::sim {

// The wires of the board as the port's registers carry them.
namespace wire {
// Control register: the latch clocks, each taking the data lines on its
// rising edge.
inline constexpr std::uint8_t select_latch_clock = 0x01;
inline constexpr std::uint8_t bus_latch_clock = 0x02;
// Select latch outputs: bits 0 to 3 clock the command, address low, address
// high and data registers on their rising edges.
inline constexpr std::uint8_t command_clock = 0x01;
inline constexpr std::uint8_t address_low_clock = 0x02;
inline constexpr std::uint8_t address_high_clock = 0x04;
inline constexpr std::uint8_t data_clock = 0x08;
inline constexpr std::uint8_t read_line = 0x10;  // 1: P0 goes to the status lines
inline constexpr std::uint8_t nibble = 0x20;     // 0: low half, 1: high half
inline constexpr std::uint8_t reset_line = 0x40; // 1: RST high
inline constexpr std::uint8_t run_line = 0x80;   // 1: the chip handed to its target
// Status register: bits 3 to 6 one half of P0, bit 7 the chip's busy state,
// bits 0 to 2 unconnected (read 0).
inline constexpr int nibble_shift = 3;
inline constexpr std::uint8_t nibble_mask = 0x0F;
inline constexpr std::uint8_t busy = 0x80;
}  // namespace wire

// About 1 us for one access to an ISA printer port.
inline constexpr std::uint64_t port_cycle_ns = 1000;
inline constexpr std::uint16_t default_io_base = 0x378;

class Board final : public Port {
public:
    // `chip` may be empty: no chip in the socket. `clock` must outlive the
    // board.
    Board(Clock& clock, std::unique_ptr<Chip> chip, std::uint16_t io_base);
    // Writes the chip's code memory to the flash file, when one was given.
    ~Board() override;

    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void write_data(std::uint8_t value) override {
        clock_.account_ns(port_cycle_ns);
        data_lines_ = value;
    }
    void write_control(std::uint8_t value) override;
    std::uint8_t read_status() override;
    std::optional<std::uint16_t> io_base() const override { return io_base_; }

    // The code memory is written to `path` when the board goes away.
    void keep_flash_in(std::string path) { flash_path_ = std::move(path); }

    // What the board holds, for tests.
    Chip* chip() { return chip_.get(); }
    std::uint8_t select_latch() const { return select_; }
    std::uint8_t bus_latch() const { return bus_; }
    std::uint8_t command_register() const { return command_; }
    std::uint16_t address() const { return address_; }
    std::uint8_t data_register() const { return data_; }
    // The run state: RST low with the run line high, the chip released to
    // run its program. run_entries counts how often it was entered.
    bool running() const { return running_; }
    unsigned run_entries() const { return run_entries_; }

private:
    void load_select_latch();
    void update_status();

    Clock& clock_;
    std::unique_ptr<Chip> chip_;
    const std::uint16_t io_base_;
    std::optional<std::string> flash_path_;

    std::uint8_t data_lines_ = 0;
    std::uint8_t control_ = 0;
    // Latches and registers power up cleared.
    std::uint8_t select_ = 0;
    std::uint8_t bus_ = 0;
    std::uint8_t command_ = 0;
    std::uint16_t address_ = 0;
    std::uint8_t data_ = 0;

    // Status bits 3 to 6 for each half of what the status lines show.
    std::uint8_t status_low_ = 0;
    std::uint8_t status_high_ = 0;

    bool running_ = false;
    unsigned run_entries_ = 0;
};

}  // namespace karvo::sim
