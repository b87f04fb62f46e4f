#include "platform/real_clock.h"

#include <cerrno>
#include <ctime>

#include "platform/signals.h"

namespace karvo {

std::uint64_t RealClock::now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint32_t RealClock::ticks() {
    return ticks_at(now_ns());
}

void RealClock::delay_ms(unsigned ms) {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) check_termination();
}

void RealClock::spin(std::int32_t n) {
    check_termination();
    // The counters are volatile so that the compiler keeps every iteration:
    // these empty loops are the timing itself.
    for (volatile std::int32_t outer = 0; outer < n; outer = outer + 1) {
        for (volatile std::int32_t inner = 0; inner < 10; inner = inner + 1) {
        }
    }
}

}  // namespace karvo
