// The simulated AT89C51/52/55 in the board's socket, as its parallel
// programming pins see it: RST, the four mode lines, EA/VPP, ALE/PROG, the
// address on P1/P2 and the byte on P0. It keeps its code memory, its lock
// bits and the timing of its self-timed byte write.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace karvo::sim {

struct ChipModel {
    const char* name;        // "89C51"
    std::uint16_t size;      // bytes of code memory
    std::uint8_t device_id;  // signature byte at 31H
};

inline constexpr ChipModel at89c51{"89C51", 4096, 0x51};
inline constexpr ChipModel at89c52{"89C52", 8192, 0x52};
inline constexpr ChipModel at89c55{"89C55", 20480, 0x55};

// The pins that the board's command register drives (1 = high).
namespace pin {
inline constexpr std::uint8_t p3_7 = 0x01;
inline constexpr std::uint8_t p3_6 = 0x02;
inline constexpr std::uint8_t p2_7 = 0x04;
inline constexpr std::uint8_t p2_6 = 0x08;
inline constexpr std::uint8_t mode_lines = p2_6 | p2_7 | p3_6 | p3_7;
inline constexpr std::uint8_t ea_vpp = 0x40;  // 1: logic high; 0: 12 V on EA/VPP
inline constexpr std::uint8_t prog = 0x80;    // 1: ALE/PROG high
}  // namespace pin

enum class Mode : std::uint8_t {
    none,  // RST low, or lines that match no programming mode
    read_signature,
    read_code,
    write_code,
    chip_erase,
    lock_bit_1,
    lock_bit_2,
    lock_bit_3,
};

// Lock bits as kept by the chip: bit 0 is lock bit 1, and so on.
namespace lock {
inline constexpr std::uint8_t bit_1 = 0x01;
inline constexpr std::uint8_t bit_2 = 0x02;
inline constexpr std::uint8_t bit_3 = 0x04;
}  // namespace lock

// Timing of the chip's own cycles.
// Byte write: self-timed, "typically no more than 1.5 ms" by the AT89C51
// datasheet, which quotes 2.0 ms as the limit of the write cycle (tWC). The
// model takes the typical figure, so the ready poll sees the usual pace.
inline constexpr std::uint64_t byte_write_ns = 1'500'000;
// Chip erase: the datasheet's 10 ms PROG pulse; a shorter one erases nothing.
inline constexpr std::uint64_t erase_pulse_min_ns = 10'000'000;

inline constexpr std::uint8_t erased_byte = 0xFF;
// What P0 shows where the chip does not drive it: the board's pull-ups.
inline constexpr std::uint8_t undriven_byte = 0xFF;
// A code read with lock bit 2 or 3 set. The datasheet says only that
// verification is disabled, not what the chip then returns. 00H makes every
// blank check of a locked chip fail and every verification of a real image
// fail visibly, and a read with a disabled output that the pull-ups cannot
// win against is a plausible part: an all-zero image would still verify.
inline constexpr std::uint8_t verify_disabled_byte = 0x00;

// Signature area: the first three bytes answer; every other signature
// address reads FFH, as an unprogrammed cell would.
inline constexpr std::uint16_t signature_maker_address = 0x30;
inline constexpr std::uint16_t signature_device_address = 0x31;
inline constexpr std::uint16_t signature_voltage_address = 0x32;
inline constexpr std::uint8_t signature_maker = 0x1E;
inline constexpr std::uint8_t signature_vpp_12v = 0xFF;
inline constexpr std::uint8_t signature_vpp_5v = 0x05;

class Chip {
public:
    // `five_volt`: a part programmed with 5 V on VPP; it differs only in its
    // signature byte at 32H here (the board only ever applies 12 V).
    Chip(const ChipModel& model, bool five_volt, Clock& clock);

    // Pins. Every change takes effect at once; P0's byte follows.
    void set_reset(bool high);
    void set_command_pins(std::uint8_t pins);
    void set_address(std::uint16_t address);
    void set_data_in(std::uint8_t data) { data_in_ = data; }

    // The byte the chip drives on P0, or FFH where it does not drive it.
    std::uint8_t output() const { return output_; }
    // RDY/BSY: true while a byte write runs.
    bool busy() {
        if (busy_until_ns_ == 0) return false;
        if (clock_.now_ns() < busy_until_ns_) return true;
        busy_until_ns_ = 0;
        return false;
    }

    // Worn cells. A stuck cell holds `value` whatever is erased or written; a
    // flipped cell erases normally but writes come out with `mask` inverted.
    void add_stuck_cell(std::uint16_t address, std::uint8_t value);
    void add_flipped_cell(std::uint16_t address, std::uint8_t mask);

    // The code memory, device-size bytes, for the flash image file.
    const std::uint8_t* code() const { return memory_.data(); }
    std::uint16_t size() const { return model_.size; }
    // Replaces the code memory; `bytes` holds exactly size() bytes.
    void load_code(const std::vector<std::uint8_t>& bytes);

    const ChipModel& model() const { return model_; }
    Mode mode() const { return mode_; }
    std::uint8_t lock_bits() const { return lock_bits_; }
    // Completed cycles, for tests and for a look at the cell endurance.
    unsigned erase_count() const { return erase_count_; }
    unsigned write_count() const { return write_count_; }

private:
    void prog_fell();
    void prog_rose();
    void write_byte(std::uint16_t address, std::uint8_t data);
    void erase();
    void apply_stuck_cells();
    void update_output();

    struct Cell {
        std::uint16_t address;
        std::uint8_t value;
    };

    const ChipModel model_;
    const bool five_volt_;
    Clock& clock_;
    // The whole 16-bit address space: the device's bytes, then FFH up to
    // FFFFH, so that a read needs no range test. Only the first size()
    // bytes are ever written.
    std::vector<std::uint8_t> memory_;
    std::vector<Cell> stuck_;
    std::vector<Cell> flipped_;  // value = the mask
    std::uint8_t lock_bits_ = 0;

    bool reset_high_ = false;
    std::uint8_t pins_ = 0;
    std::uint16_t address_ = 0;
    std::uint8_t data_in_ = 0;
    Mode mode_ = Mode::none;
    std::uint8_t output_ = undriven_byte;

    // The PROG pulse under way: the mode, address and data taken at its
    // falling edge, and when it fell.
    Mode pulse_mode_ = Mode::none;
    std::uint16_t pulse_address_ = 0;
    std::uint8_t pulse_data_ = 0;
    std::uint64_t pulse_start_ns_ = 0;

    std::uint64_t busy_until_ns_ = 0;  // 0: no write running
    unsigned erase_count_ = 0;
    unsigned write_count_ = 0;
};

}  // namespace karvo::sim
