#include "board/register_bus.h"

namespace karvo {
namespace {

constexpr std::uint8_t bit(int n) { return static_cast<std::uint8_t>(1u << n); }

// Status register offset of a PC printer port from its base, and the control
// register's.
constexpr std::uint16_t status_offset = 1;
constexpr std::uint16_t control_offset = 2;

}  // namespace

void RegisterBus::locate_printer_port() {
    if (const auto base = port_.io_base()) {
        lpt_ports_ = LptPorts{*base, static_cast<std::uint16_t>(*base + status_offset),
                              static_cast<std::uint16_t>(*base + control_offset)};
    } else {
        lpt_ports_.reset();
    }
}

void RegisterBus::set_control_bit(int n) {
    control_shadow_ = static_cast<std::uint8_t>(control_shadow_ | bit(n));
    port_.write_control(control_shadow_);
}

void RegisterBus::clear_control_bit(int n) {
    control_shadow_ = static_cast<std::uint8_t>(control_shadow_ & ~bit(n));
    port_.write_control(control_shadow_);
}

// A latch takes the data lines on the rising edge of its clock: 0, 1, 0.
void RegisterBus::load_select_latch(std::uint8_t value) {
    port_.write_data(value);
    clear_control_bit(control_bit::select_latch_clock);
    set_control_bit(control_bit::select_latch_clock);
    clear_control_bit(control_bit::select_latch_clock);
}

void RegisterBus::load_bus_latch(std::uint8_t value) {
    port_.write_data(value);
    clear_control_bit(control_bit::bus_latch_clock);
    set_control_bit(control_bit::bus_latch_clock);
    clear_control_bit(control_bit::bus_latch_clock);
}

void RegisterBus::set_select_bit(int n) {
    select_shadow_ = static_cast<std::uint8_t>(select_shadow_ | bit(n));
    load_select_latch(select_shadow_);
}

void RegisterBus::clear_select_bit(int n) {
    select_shadow_ = static_cast<std::uint8_t>(select_shadow_ & ~bit(n));
    load_select_latch(select_shadow_);
}

// The register sees its clock go 1, 0, 1: it takes the bus latch on the
// final rising edge (on its first load the first step raises it from 0).
void RegisterBus::load_register(int clock_bit, std::uint8_t value) {
    load_bus_latch(value);
    set_select_bit(clock_bit);
    clear_select_bit(clock_bit);
    set_select_bit(clock_bit);
}

// Each half is read once, right after the nibble select changes; status bits
// 3 to 6 carry byte bits 0 to 3, then 4 to 7, without inversion.
std::uint8_t RegisterBus::read_chip_byte() {
    clear_select_bit(select_bit::nibble);
    const std::uint8_t low =
        static_cast<std::uint8_t>((port_.read_status() >> status_bit::nibble_shift) &
                                  status_bit::nibble_mask);
    set_select_bit(select_bit::nibble);
    const std::uint8_t high = static_cast<std::uint8_t>(
        (port_.read_status() << (4 - status_bit::nibble_shift)) & (status_bit::nibble_mask << 4));
    return static_cast<std::uint8_t>(high | low);
}

}  // namespace karvo
