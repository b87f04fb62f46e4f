#include "platform/virtual_clock.h"

#include "platform/signals.h"

namespace karvo {

std::uint32_t VirtualClock::ticks() {
    now_ += tick_read_ns;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(now_) * 1193182u;
    return static_cast<std::uint32_t>(scaled / (65536ull * 1000000000ull));
}

void VirtualClock::spin(std::int32_t n) {
    check_termination();
    if (n > 0) now_ += static_cast<std::uint64_t>(n) * spin_iteration_ns;
}

}  // namespace karvo
