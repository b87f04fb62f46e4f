/*
 * Charges tick reads and spins to simulated time, so polling loops still progress.
 */
#include "platform/virtual_clock.h"

#include "platform/signals.h"

namespace karvo {

std::uint32_t VirtualClock::ticks() {
    now_ += tick_read_ns;
    return ticks_at(now_);
}

void VirtualClock::spin(std::int32_t n) {
    check_termination();
    // A negative count would wrap to a huge step.
    if (n > 0) now_ += static_cast<std::uint64_t>(n) * spin_iteration_ns;
}

}  // namespace karvo
