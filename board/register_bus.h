// The programmer board's register bus on the printer port.
//
// Two write-only latches on the board take the data lines on a rising edge of
// a control bit: the select latch (control bit 0) and the bus latch (control
// bit 1). The bus latch feeds four registers, each clocked by its own select
// latch bit. The board returns a byte as two halves on status bits 3 to 6,
// the half chosen by select bit 5. Neither latch can be read back, so this
// class keeps a shadow of each and always writes the whole shadow.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/port.h"

namespace karvo {

// Control register bits. Only the two latch clocks are ever set; bits 2 to 7
// are always written 0 (bit 4 keeps the port's interrupt off, bit 5 keeps the
// data lines driven as outputs).
namespace control_bit {
inline constexpr int select_latch_clock = 0;
inline constexpr int bus_latch_clock = 1;
}  // namespace control_bit

// Select latch bits.
namespace select_bit {
inline constexpr int command = 0;       // clock of command_register
inline constexpr int address_low = 1;   // clock of address_low_register
inline constexpr int address_high = 2;  // clock of address_high_register
inline constexpr int data = 3;          // clock of data_register
inline constexpr int read_line = 4;     // 1: the chip's byte is presented on the status lines
inline constexpr int nibble = 5;        // 0: low half on status 3..6, 1: high half
inline constexpr int reset_line = 6;    // 1: the chip's RST held high
inline constexpr int run_line = 7;      // 1: the chip released to its target
}  // namespace select_bit

// Status register as the program reads it.
namespace status_bit {
inline constexpr int nibble_shift = 3;       // bits 3..6: one half of the byte
inline constexpr std::uint8_t nibble_mask = 0x0F;
inline constexpr std::uint8_t busy = 0x80;  // bit 7: 1 while the chip writes a byte
}  // namespace status_bit

// The data, status and control register addresses of the port.
struct LptPorts {
    std::uint16_t data_port;
    std::uint16_t status_port;
    std::uint16_t control_port;
};

class RegisterBus {
public:
    explicit RegisterBus(Port& port) : port_(port) {}

    // Learns the port's addresses from the backend; writes nothing.
    void locate_printer_port();
    // Empty when the backend cannot tell its I/O base.
    const std::optional<LptPorts>& lpt_ports() const { return lpt_ports_; }

    void set_control_bit(int n);
    void clear_control_bit(int n);
    void load_select_latch(std::uint8_t value);
    void set_select_bit(int n);
    void clear_select_bit(int n);
    void load_bus_latch(std::uint8_t value);

    void set_command(std::uint8_t value) { load_register(select_bit::command, value); }
    void set_address_low(std::uint8_t value) { load_register(select_bit::address_low, value); }
    void set_address_high(std::uint8_t value) { load_register(select_bit::address_high, value); }
    void set_data(std::uint8_t value) { load_register(select_bit::data, value); }

    // Reads the board's byte as two halves. Meaningful only after a read mode
    // was loaded, both address registers were set and the read line is 1.
    std::uint8_t read_chip_byte();

    void set_read_line() { set_select_bit(select_bit::read_line); }
    void clear_read_line() { clear_select_bit(select_bit::read_line); }

    // One raw read of the status register (the busy test of programming).
    std::uint8_t read_status() { return port_.read_status(); }

    std::uint8_t control_shadow() const { return control_shadow_; }
    std::uint8_t select_shadow() const { return select_shadow_; }

    // The port, for the timing marks of the delay unit.
    Port& port() { return port_; }

private:
    void load_register(int clock_bit, std::uint8_t value);

    Port& port_;
    std::optional<LptPorts> lpt_ports_;
    std::uint8_t control_shadow_ = 0;  // last value written to the control register
    std::uint8_t select_shadow_ = 0;   // last value loaded into the select latch
};

}  // namespace karvo
