/*
 * Turns each chip operation into an ordered series of register loads and waits, and reports its
 * course on the console. Reads and writes walk the chip with the page in the high address byte and
 * the offset in the low one. erase_chip() ends in blank_check(), which leaves its verdict in
 * blank_ok, and a programming pass that is not broken off ends in verify_chip(). Reading back goes
 * through read_pages(), which compares the shared buffer with the chip and overwrites it in the
 * same pass, so the sums are computed after that.
 */
#include "chip/chip_operations.h"

#include "board/board_states.h"

namespace karvo {
namespace {

constexpr std::uint8_t erased = 0xFF;
constexpr float ticks_per_second_f = 18.2f;

struct LockBit {
    const char* message;
    std::uint8_t code;
};

// The order matters: write_lock_bit() picks entry n - 1, so moving a row changes which bit a menu
// key programs.
constexpr LockBit lock_bits[] = {
    {"Write Lock Bit 1 ....", mode_lock_bit_1},
    {"Write Lock Bit 2 ....", mode_lock_bit_2},
    {"Write Lock Bit 3 ....", mode_lock_bit_3},
};

}  // namespace

// No waits: each read follows its register loads directly.
void ChipOperations::read_signature() {
    bus_.set_read_line();
    console_.print("Read (30H)=1EH  ATMEL      (31H)=51H 89C51 \n");
    bus_.set_command(mode_read_signature);
    bus_.set_address_low(signature_maker);
    bus_.set_address_high(0x00);
    // The expected values are only printed beside the byte that was read. Nothing is compared or
    // returned, so the judgement is left to the user.
    console_.print("(30H)=1EH  -- ATMEL  data : %XH  \n", bus_.read_chip_byte());
    bus_.set_address_low(signature_device);
    console_.print("(31H)=51H or 52H     data : %XH \n", bus_.read_chip_byte());
    bus_.set_address_low(signature_voltage);
    console_.print("(32H)=05H or FFH     data : %XH \n", bus_.read_chip_byte());
}

void ChipOperations::blank_check() {
    bus_.set_read_line();
    console_.print("Read %d bytes and check blank ....\n", devices_.device().device_size);
    bus_.set_command(mode_read_code);
    delay_.wait_units(read_mode_settle_wait);
    // page_count sets the range, not the size printed above: 16 pages of 256 offsets cover 4096
    // addresses on the 89C51.
    for (int page = 0; page < devices_.page_count; ++page) {
        bus_.set_address_high(static_cast<std::uint8_t>(page));
        for (int offset = 0; offset < page_size; ++offset) {
            bus_.set_address_low(static_cast<std::uint8_t>(offset));
            if (bus_.read_chip_byte() != erased) {
                // One byte other than FFH settles the answer, so the walk ends here. The flag must
                // be cleared because it may still hold 1 from an earlier check.
                blank_ok = 0;
                console_.put_line("NON BLANK !!!");
                return;
            }
        }
    }
    blank_ok = 1;
    console_.put_line("BLANK check ok.....");
}

// PROG goes low together with the erase lines and 12 V, in one load.
void ChipOperations::erase_chip() {
    console_.print("Chip erased ....\n");
    // Loading the code with PROG low and then again without it forms the pulse, and the wait
    // between the two loads is its width.
    bus_.set_command(prog_low(mode_chip_erase));
    delay_.wait_units(erase_pulse_wait);
    bus_.set_command(mode_chip_erase);
    delay_.wait_units(erase_recovery_wait);
    console_.put_line("Over...... ");
    bus_.set_command(resting_code);
    // The outcome of the erase reaches callers only through blank_ok, which they test before
    // programming.
    blank_check();
}

// Status bit 7 is 1 while the chip writes. A key is looked at only then.
bool ChipOperations::wait_ready_or_break() {
    while (bus_.read_status() & status_bit::busy) {
        if (console_.key_pressed()) {
            // Takes the key off the input. Left there, it would at once end the menu's wait for a
            // key after the operation.
            console_.read_key();
            console_.put_line("     USER BREAK !!!");
            return false;
        }
    }
    return true;
}

ProgramResult ChipOperations::program_chip() {
    delay_.wait_units(program_start_wait);
    bus_.clear_read_line();
    console_.print("Programming %u BYTES code............\n", buffer_.image_length);
    bus_.set_command(mode_write_code);
    delay_.wait_units(write_mode_settle_wait);
    const std::uint32_t start = delay_.ticks();

    std::uint16_t index = 0;
    if (buffer_.image_length != 0) {
        // Both limits are needed. For 300 bytes, page 0 takes 256 and page 1 offsets 0 to 43. The
        // inner loop then breaks with index at 300, and the test here keeps page 2 from starting.
        for (int page = 0; page < devices_.page_count && index < buffer_.image_length; ++page) {
            bus_.set_address_high(static_cast<std::uint8_t>(page));
            for (int offset = 0; offset < page_size; ++offset) {
                bus_.set_address_low(static_cast<std::uint8_t>(offset));
                // Address and data have to be in place before the PROG pulse that follows, as the
                // pulse starts the write.
                bus_.set_data(buffer_[index]);
                // PROG is low for the time of one register load.
                bus_.set_command(prog_low(mode_write_code));
                bus_.set_command(mode_write_code);
                if (!wait_ready_or_break()) return ProgramResult::user_break;
                // The index is still that of the byte just written, so a 120-byte image shows 1,
                // 51 and 101 here, and the print after the loops shows 120.
                if (index % progress_every == 0) {
                    console_.goto_xy(progress_column, progress_row);
                    console_.print("BYTE:%u", index + 1u);
                }
                ++index;
                if (index == buffer_.image_length) break;
            }
        }
    }

    console_.goto_xy(progress_column, progress_row);
    console_.print("BYTE:%u", buffer_.image_length);
    console_.put_line("");
    bus_.set_command(resting_code);
    bus_.set_read_line();
    const std::uint32_t end = delay_.ticks();
    // Unsigned subtraction gives the right difference even if the 32-bit count wraps between the
    // readings. A difference of 91 ticks gives 91 / 18.2 = 5.0 seconds.
    const float elapsed = static_cast<float>(static_cast<std::int32_t>(end - start)) /
                          ticks_per_second_f;
    console_.print("TIME elapse : %1.1f second\n", static_cast<double>(elapsed));
    delay_.wait_units(program_end_wait);
    return verify_chip() ? ProgramResult::verified : ProgramResult::verify_failed;
}

// Each byte replaces the buffer's; the one it replaces is compared with it.
ChipOperations::Mismatch ChipOperations::read_pages() {
    Mismatch mismatch;
    std::uint16_t position = 0;
    // An empty image must leave here: the end test below follows the increment, so it would
    // compare 1 with 0 and read on.
    if (buffer_.image_length == 0) return mismatch;
    for (int page = 0; page < devices_.page_count; ++page) {
        bus_.set_address_high(static_cast<std::uint8_t>(page));
        for (int offset = 0; offset < page_size; ++offset) {
            bus_.set_address_low(static_cast<std::uint8_t>(offset));
            const std::uint8_t read = bus_.read_chip_byte();
            const std::uint8_t before = buffer_[position];
            // The count goes up only when the bytes differ, because && skips its right side
            // otherwise. The old value is 0 just once, so the details kept are those of the first
            // difference.
            if (read != before && mismatch.count++ == 0) {
                mismatch.first_address = position;
                mismatch.expected = before;
                mismatch.read = read;
            }
            buffer_[position] = read;
            if (++position == buffer_.image_length) return mismatch;
        }
    }
    return mismatch;
}

void ChipOperations::print_sums() {
    buffer_.compute_sums();
    console_.print("Read back SUMS=%04XH    SUM0=%04XH\n", buffer_.sums, buffer_.sum0);
}

// The buffer keeps the chip's bytes even when the result is false, so a second call compares the
// chip with that earlier reading and not with the loaded image.
bool ChipOperations::verify_chip() {
    bus_.set_read_line();
    console_.print("Read %d bytes ....\n", buffer_.image_length);
    bus_.set_command(mode_read_code);
    delay_.wait_units(read_mode_settle_wait);
    const Mismatch mismatch = read_pages();
    print_sums();
    // Equal sums alone do not prove equal bytes.
    if (buffer_.sums == buffer_.sum0 && mismatch.count == 0) {
        console_.print("Program OK !!! ");
        return true;
    }
    if (mismatch.count != 0) {
        console_.print("DIFFER %u BYTES  first at %04XH : buffer=%02XH  chip=%02XH\n",
                       mismatch.count, mismatch.first_address, mismatch.expected, mismatch.read);
    }
    console_.print("Program ERROR!!! %c", key::bell);
    return false;
}

void ChipOperations::read_chip_all() {
    bus_.set_read_line();
    // Must be set before read_pages(), which uses it as its end. The mismatches it returns are
    // ignored, since the old buffer content is simply being replaced.
    buffer_.image_length = devices_.device().device_size;
    console_.print("Read %d bytes ....\n", buffer_.image_length);
    console_.print("Please wait ........\n");
    bus_.set_command(mode_read_code);
    delay_.wait_units(read_mode_settle_wait);
    read_pages();
    print_sums();
}

void ChipOperations::write_lock_bit(int n) {
    // Other numbers do nothing and print nothing; the test also keeps the table index within 0 to
    // 2.
    if (n < 1 || n > 3) return;
    const LockBit& lock = lock_bits[n - 1];
    console_.put_line(lock.message);
    bus_.set_command(prog_low(lock.code));
    delay_.wait_units(lock_pulse_wait);
    bus_.set_command(lock.code);
    delay_.wait_units(lock_recovery_wait);
    console_.put_line("Over...... ");
    bus_.set_command(resting_code);
}

}  // namespace karvo
