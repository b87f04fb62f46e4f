#include "sim/sim_chip.h"

#include <algorithm>

namespace karvo::sim {
namespace {

constexpr std::size_t address_space = 0x10000;

// The mode lines in the datasheet's column order, P2.6 P2.7 P3.6 P3.7.
constexpr std::uint8_t lines(bool p2_6, bool p2_7, bool p3_6, bool p3_7) {
    return static_cast<std::uint8_t>((p2_6 ? pin::p2_6 : 0) | (p2_7 ? pin::p2_7 : 0) |
                                     (p3_6 ? pin::p3_6 : 0) | (p3_7 ? pin::p3_7 : 0));
}
constexpr bool L = false;
constexpr bool H = true;

enum class Supply : std::uint8_t { logic_high, twelve_volt };

struct ModeEntry {
    std::uint8_t lines;
    Supply ea_vpp;
    Mode mode;
};

// The datasheet's flash programming modes (RST high, PSEN low).
constexpr ModeEntry modes[] = {
    {lines(L, L, L, L), Supply::logic_high, Mode::read_signature},
    {lines(L, L, H, H), Supply::logic_high, Mode::read_code},
    {lines(L, H, H, H), Supply::twelve_volt, Mode::write_code},
    {lines(H, L, L, L), Supply::twelve_volt, Mode::chip_erase},
    {lines(H, H, H, H), Supply::twelve_volt, Mode::lock_bit_1},
    {lines(H, H, L, L), Supply::twelve_volt, Mode::lock_bit_2},
    {lines(H, L, H, L), Supply::twelve_volt, Mode::lock_bit_3},
};

Mode decode(std::uint8_t pins) {
    const std::uint8_t mode_lines = pins & pin::mode_lines;
    const Supply supply = (pins & pin::ea_vpp) ? Supply::logic_high : Supply::twelve_volt;
    for (const ModeEntry& entry : modes)
        if (entry.lines == mode_lines && entry.ea_vpp == supply) return entry.mode;
    return Mode::none;
}

}  // namespace

Chip::Chip(const ChipModel& model, bool five_volt, Clock& clock)
    : model_(model), five_volt_(five_volt), clock_(clock), memory_(address_space, erased_byte) {
    update_output();
}

void Chip::set_reset(bool high) {
    reset_high_ = high;
    // Reset ends any PROG pulse under way; a write already started runs on.
    if (!high) pulse_mode_ = Mode::none;
    mode_ = reset_high_ ? decode(pins_) : Mode::none;
    update_output();
}

// The command register changes every pin in one load; a PROG edge acts on the
// mode lines and EA/VPP as they stand after that load.
void Chip::set_command_pins(std::uint8_t pins) {
    const bool prog_was_high = (pins_ & pin::prog) != 0;
    pins_ = pins;
    mode_ = reset_high_ ? decode(pins_) : Mode::none;
    const bool prog_high = (pins_ & pin::prog) != 0;
    if (prog_was_high && !prog_high) prog_fell();
    if (!prog_was_high && prog_high) prog_rose();
    update_output();
}

void Chip::set_address(std::uint16_t address) {
    address_ = address;
    update_output();
}

// The falling edge takes the mode, the address and the data (the datasheet's
// set-up times all end there). PROG edges are ignored while a byte write runs.
void Chip::prog_fell() {
    pulse_mode_ = busy() ? Mode::none : mode_;
    pulse_address_ = address_;
    pulse_data_ = data_in_;
    pulse_start_ns_ = clock_.now_ns();
}

// The rising edge ends the pulse and starts what it asked for: the
// self-timed byte write (RDY/BSY goes busy after PROG goes high), the erase
// when PROG was low long enough, or the lock bit.
void Chip::prog_rose() {
    const Mode pulse = pulse_mode_;
    pulse_mode_ = Mode::none;
    switch (pulse) {
    case Mode::write_code:
        // Any lock bit disables programming: no write cycle starts.
        if (lock_bits_ != 0) return;
        write_byte(pulse_address_, pulse_data_);
        busy_until_ns_ = clock_.now_ns() + byte_write_ns;
        break;
    case Mode::chip_erase:
        if (clock_.now_ns() - pulse_start_ns_ >= erase_pulse_min_ns) erase();
        break;
    case Mode::lock_bit_1: lock_bits_ |= lock::bit_1; break;
    case Mode::lock_bit_2: lock_bits_ |= lock::bit_2; break;
    case Mode::lock_bit_3: lock_bits_ |= lock::bit_3; break;
    default: break;
    }
}

// Flash can only clear bits: the cell keeps old AND new. Addresses beyond the
// device have no cell; the write cycle runs all the same.
void Chip::write_byte(std::uint16_t address, std::uint8_t data) {
    ++write_count_;
    if (address >= model_.size) return;
    for (const Cell& cell : flipped_)
        if (cell.address == address) data = static_cast<std::uint8_t>(data ^ cell.value);
    memory_[address] = static_cast<std::uint8_t>(memory_[address] & data);
    apply_stuck_cells();
}

void Chip::erase() {
    ++erase_count_;
    std::fill(memory_.begin(), memory_.begin() + model_.size, erased_byte);
    lock_bits_ = 0;
    apply_stuck_cells();
}

void Chip::apply_stuck_cells() {
    for (const Cell& cell : stuck_) memory_[cell.address] = cell.value;
}

void Chip::add_stuck_cell(std::uint16_t address, std::uint8_t value) {
    if (address >= model_.size) return;
    stuck_.push_back({address, value});
    apply_stuck_cells();
    update_output();
}

void Chip::add_flipped_cell(std::uint16_t address, std::uint8_t mask) {
    if (address >= model_.size) return;
    flipped_.push_back({address, mask});
}

void Chip::load_code(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), model_.size);
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), memory_.begin());
    apply_stuck_cells();
    update_output();
}

// P0 is driven only in the two read modes; in every other state the chip
// leaves it to the board's pull-ups.
void Chip::update_output() {
    switch (mode_) {
    case Mode::read_code:
        output_ = (lock_bits_ & (lock::bit_2 | lock::bit_3)) ? verify_disabled_byte
                                                              : memory_[address_];
        break;
    case Mode::read_signature:
        switch (address_) {
        case signature_maker_address: output_ = signature_maker; break;
        case signature_device_address: output_ = model_.device_id; break;
        case signature_voltage_address:
            output_ = five_volt_ ? signature_vpp_5v : signature_vpp_12v;
            break;
        default: output_ = erased_byte; break;
        }
        break;
    default: output_ = undriven_byte; break;
    }
}

}  // namespace karvo::sim
