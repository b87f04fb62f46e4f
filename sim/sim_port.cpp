/*
 * Builds the simulated port from its option text: the clock first, then the chip that runs on it,
 * then the board that takes over the chip. With a flash file the chip starts from the file's
 * bytes, and the board is told to keep the flash there. Clock and board are handed back together
 * because the chip holds a reference to the clock.
 */
#include "sim/sim_port.h"

#include <cerrno>
#include <cstring>

#include "platform/exit.h"
#include "platform/files.h"
#include "platform/real_clock.h"
#include "platform/virtual_clock.h"
#include "sim/sim_board.h"
#include "sim/sim_options.h"

namespace karvo {

// The flash file holds the code memory only, device-size bytes, file byte k
// = address k. Lock bits are not kept: a chip starts each run unlocked.
OpenedPort open_sim_port(const std::string& text) {
    const sim::SimOptions options = sim::parse_sim_options(text);
    // Held by pointer, so the clock object stays at one address when ownership moves to the
    // caller, and the chip's reference remains valid.
    std::unique_ptr<Clock> clock;
    if (options.virtual_clock)
        clock = std::make_unique<VirtualClock>();
    else
        clock = std::make_unique<RealClock>();

    std::unique_ptr<sim::Chip> chip;
    if (!options.empty) {
        chip = std::make_unique<sim::Chip>(*options.chip, options.five_volt, *clock);
        if (options.flash) {
            // Enough to name the size of any plausible wrong file.
            constexpr std::size_t read_limit = std::size_t{1} << 20;
            const ReadResult contents = read_file(*options.flash, read_limit);
            // A file that does not exist yet is accepted; the chip then keeps the code memory it
            // was built with.
            const bool missing = contents.status == ReadStatus::cannot_open && contents.error == ENOENT;
            if (contents.status != ReadStatus::ok && !missing)
                fail("--port sim: flash=%s: cannot read the file (%s)", options.flash->c_str(),
                     std::strerror(contents.error));
            if (!missing) {
                if (contents.bytes.size() != chip->size())
                    fail("--port sim: flash=%s: the file holds %zu bytes, the %s's code memory %u; "
                         "name another file or choose the matching chip=",
                         options.flash->c_str(), contents.bytes.size(), options.chip->name,
                         static_cast<unsigned>(chip->size()));
                chip->load_code(contents.bytes);
            }
        }
        for (const sim::CellFault& cell : options.stuck) chip->add_stuck_cell(cell.address, cell.value);
        for (const sim::CellFault& cell : options.flipped)
            chip->add_flipped_cell(cell.address, cell.value);
    }
    // With "empty" the chip pointer is null here.
    auto board = std::make_unique<sim::Board>(*clock, std::move(chip), options.io_base);
    if (options.flash) board->keep_flash_in(*options.flash);
    return {std::move(clock), std::move(board)};
}

}  // namespace karvo
