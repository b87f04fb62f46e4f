// The operations on the chip in the socket, built from register loads and
// waits in delay units. Each prints its own report on the console.
#pragma once

#include <cstdint>

#include "board/delay_unit.h"
#include "board/register_bus.h"
#include "chip/device_table.h"
#include "image/code_buffer.h"
#include "platform/console.h"

namespace karvo {

// Waits, in delay units.
inline constexpr std::int32_t read_mode_settle_wait = 10;
inline constexpr std::int32_t erase_pulse_wait = 500;
inline constexpr std::int32_t erase_recovery_wait = 10;
inline constexpr std::int32_t program_start_wait = 10;
inline constexpr std::int32_t write_mode_settle_wait = 100;
inline constexpr std::int32_t program_end_wait = 700;
inline constexpr std::int32_t lock_pulse_wait = 500;
inline constexpr std::int32_t lock_recovery_wait = 100;

// Signature area addresses.
inline constexpr std::uint8_t signature_maker = 0x30;
inline constexpr std::uint8_t signature_device = 0x31;
inline constexpr std::uint8_t signature_voltage = 0x32;

// Programming shows progress after every 50th byte, at column 1, row 16.
inline constexpr unsigned progress_every = 50;
inline constexpr int progress_column = 1;
inline constexpr int progress_row = 16;

enum class ProgramResult { verified, verify_failed, user_break };

class ChipOperations {
public:
    ChipOperations(RegisterBus& bus, DelayUnit& delay, Console& console, DeviceSelection& devices,
                   CodeBuffer& buffer)
        : bus_(bus), delay_(delay), console_(console), devices_(devices), buffer_(buffer) {}

    void read_signature();
    // Reads the whole page range; sets blank_ok.
    void blank_check();
    // Erase pulse, then a blank check.
    void erase_chip();
    // Writes image_length bytes, then verifies them.
    ProgramResult program_chip();
    // Reads image_length bytes back into the buffer; true for "Program OK".
    bool verify_chip();
    // Reads the whole device into the buffer; image_length becomes its size.
    void read_chip_all();
    // n = 1, 2 or 3.
    void write_lock_bit(int n);

    // 1 when the last blank check found every byte FFH.
    std::uint8_t blank_ok = 0;

private:
    struct Mismatch {
        unsigned count = 0;
        std::uint16_t first_address = 0;
        std::uint8_t expected = 0;
        std::uint8_t read = 0;
    };
    // Reads image_length bytes from address 0 into the buffer, page by page.
    Mismatch read_pages();
    bool wait_ready_or_break();
    void print_sums();

    RegisterBus& bus_;
    DelayUnit& delay_;
    Console& console_;
    DeviceSelection& devices_;
    CodeBuffer& buffer_;
};

}  // namespace karvo
