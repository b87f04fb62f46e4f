#include "sim/sim_board.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/exit.h"
#include "platform/files.h"

namespace karvo::sim {

Board::Board(Clock& clock, std::unique_ptr<Chip> chip, std::uint16_t io_base)
    : clock_(clock), chip_(std::move(chip)), io_base_(io_base) {
    if (chip_) {
        chip_->set_reset(false);
        chip_->set_command_pins(command_);
        chip_->set_address(address_);
        chip_->set_data_in(data_);
    }
    update_status();
}

Board::~Board() {
    if (!chip_ || !flash_path_) return;
    const std::string what = "--port sim: flash=" + *flash_path_;
    try {
        const WriteResult written = write_file_replacing(*flash_path_, chip_->code(), chip_->size());
        // Only a line is possible here: the program is on its way out.
        if (!written.ok())
            std::fprintf(stderr, "karvo: %s: cannot write the file (%s); the old file is kept\n",
                         what.c_str(), std::strerror(written.error));
    } catch (const ProgramExit&) {
        // A second termination signal during the write: the old file stays
        // whole, and the program is ending already.
    }
}

void Board::write_control(std::uint8_t value) {
    clock_.account_ns(port_cycle_ns);
    const std::uint8_t rising = static_cast<std::uint8_t>(value & ~control_);
    control_ = value;
    if (rising & wire::bus_latch_clock) bus_ = data_lines_;
    if (rising & wire::select_latch_clock) load_select_latch();
}

std::uint8_t Board::read_status() {
    clock_.account_ns(port_cycle_ns);
    std::uint8_t status = (select_ & wire::nibble) ? status_high_ : status_low_;
    if (chip_ && chip_->busy()) status |= wire::busy;
    return status;
}

// The latch takes the data lines; each register whose clock bit rose takes
// the bus latch. Address and data registers are taken before the command
// register, so that a PROG edge in the same load sees them.
void Board::load_select_latch() {
    const std::uint8_t before = select_;
    select_ = data_lines_;
    const std::uint8_t rising = static_cast<std::uint8_t>(select_ & ~before);
    if (rising & wire::address_low_clock)
        address_ = static_cast<std::uint16_t>((address_ & 0xFF00) | bus_);
    if (rising & wire::address_high_clock)
        address_ = static_cast<std::uint16_t>((address_ & 0x00FF) | (bus_ << 8));
    if (rising & wire::data_clock) data_ = bus_;
    if (rising & wire::command_clock) command_ = bus_;

    const bool reset_high = (select_ & wire::reset_line) != 0;
    const bool running = !reset_high && (select_ & wire::run_line) != 0;
    if (running && !running_) ++run_entries_;
    running_ = running;

    if (chip_) {
        if ((before ^ select_) & wire::reset_line) chip_->set_reset(reset_high);
        if (rising & (wire::address_low_clock | wire::address_high_clock))
            chip_->set_address(address_);
        if (rising & wire::data_clock) chip_->set_data_in(data_);
        if (rising & wire::command_clock) chip_->set_command_pins(command_);
    }
    update_status();
}

// Without the read line, or without a chip, the status lines see the
// pull-ups on P0: FFH.
void Board::update_status() {
    const std::uint8_t byte =
        (chip_ && (select_ & wire::read_line)) ? chip_->output() : undriven_byte;
    status_low_ = static_cast<std::uint8_t>((byte & wire::nibble_mask) << wire::nibble_shift);
    status_high_ =
        static_cast<std::uint8_t>(((byte >> 4) & wire::nibble_mask) << wire::nibble_shift);
}

}  // namespace karvo::sim
