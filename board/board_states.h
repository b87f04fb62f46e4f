// The chip's programming modes as command register codes, and the two board
// states: programming (chip held in reset, mode lines driven) and run (chip
// released to run its program in its target).
#pragma once

#include <cstdint>

#include "board/delay_unit.h"
#include "board/register_bus.h"
#include "platform/console.h"

namespace karvo {

// Command register bits. Bits 0 to 3 are the mode lines P3.7, P3.6, P2.7 and
// P2.6 (1 = high); bits 4 and 5 drive nothing.
namespace command_bit {
inline constexpr std::uint8_t p3_7 = 0x01;
inline constexpr std::uint8_t p3_6 = 0x02;
inline constexpr std::uint8_t p2_7 = 0x04;
inline constexpr std::uint8_t p2_6 = 0x08;
inline constexpr std::uint8_t ea_vpp = 0x40;  // 1: EA/VPP at logic high; 0: 12 V applied
inline constexpr std::uint8_t prog = 0x80;    // 1: ALE/PROG high; 0: PROG low
}  // namespace command_bit

// Mode codes, in the datasheet's order of lines (P2.6 P2.7 P3.6 P3.7).
inline constexpr std::uint8_t mode_read_signature = command_bit::ea_vpp | command_bit::prog;  // L L L L
inline constexpr std::uint8_t mode_read_code =
    command_bit::ea_vpp | command_bit::prog | command_bit::p3_6 | command_bit::p3_7;  // L L H H
inline constexpr std::uint8_t mode_write_code =
    command_bit::prog | command_bit::p2_7 | command_bit::p3_6 | command_bit::p3_7;  // L H H H
inline constexpr std::uint8_t mode_chip_erase = command_bit::prog | command_bit::p2_6;  // H L L L
inline constexpr std::uint8_t mode_lock_bit_1 = command_bit::prog | command_bit::p2_6 |
                                                command_bit::p2_7 | command_bit::p3_6 |
                                                command_bit::p3_7;  // H H H H
inline constexpr std::uint8_t mode_lock_bit_2 =
    command_bit::prog | command_bit::p2_6 | command_bit::p2_7;  // H H L L
inline constexpr std::uint8_t mode_lock_bit_3 =
    command_bit::prog | command_bit::p2_6 | command_bit::p3_6;  // H L H L

// The code the board rests in at start-up and after every write operation.
inline constexpr std::uint8_t resting_code = mode_read_signature;

// A write mode's twin with PROG low.
constexpr std::uint8_t prog_low(std::uint8_t code) {
    return static_cast<std::uint8_t>(code & ~command_bit::prog);
}

static_assert(mode_read_signature == 0xC0 && mode_read_code == 0xC3 && mode_write_code == 0x87 &&
              mode_chip_erase == 0x88 && mode_lock_bit_1 == 0x8F && mode_lock_bit_2 == 0x8C &&
              mode_lock_bit_3 == 0x8A);

// Waits of the state sequences, in delay units.
inline constexpr std::int32_t address_high_toggle_wait = 70;
inline constexpr std::int32_t run_line_settle_wait = 10;
inline constexpr unsigned reset_pulse_ms = 500;
// Page numbers never reach 128, so only the toggle sets this bit.
inline constexpr std::uint8_t address_high_bit_7 = 0x80;

// read_line 0, nibble select 0, reset_line 1, run_line 0: four latch loads.
void enter_programming_state(RegisterBus& bus);
// Two cycles of address high 00H and 80H, 70 units after each load.
void toggle_address_high(RegisterBus& bus, DelayUnit& delay);
// Prints "Reset ......" and releases the chip from reset to run.
void enter_run_state(RegisterBus& bus, DelayUnit& delay, Console& console);

}  // namespace karvo
