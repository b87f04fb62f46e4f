// The tick count from monotonic nanoseconds: exact at every tick edge, over
// the whole 64-bit range, wrapping at 2^32 ticks like a 32-bit count.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace karvo {
namespace {

using u128 = unsigned __int128;
constexpr u128 tick_ns_times_hz = static_cast<u128>(65536u) * 1000000000u;
constexpr std::uint64_t timer_hz = 1193182u;

// The first nanosecond of tick k: the least ns with ns × hz >= k × 65536 × 10^9.
std::uint64_t tick_edge(std::uint64_t k) {
    return static_cast<std::uint64_t>((k * tick_ns_times_hz + timer_hz - 1) / timer_hz);
}

TEST(TicksAt, ChangesExactlyAtEachTickEdge) {
    const std::uint64_t ticks_per_day = 1573042;  // 86400 s at 18.2065 Hz
    for (const std::uint64_t k :
         {std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{18}, std::uint64_t{19},
          std::uint64_t{65543}, ticks_per_day, std::uint64_t{0xFFFFFFFF},
          std::uint64_t{0x100000000}, std::uint64_t{0x100000001}, std::uint64_t{1} << 38,
          (std::uint64_t{1} << 38) + 12345}) {
        const std::uint64_t edge = tick_edge(k);
        EXPECT_EQ(ticks_at(edge), static_cast<std::uint32_t>(k)) << "tick " << k;
        EXPECT_EQ(ticks_at(edge - 1), static_cast<std::uint32_t>(k - 1)) << "tick " << k;
    }
}

TEST(TicksAt, KnownTimes) {
    EXPECT_EQ(ticks_at(0), 0u);
    EXPECT_EQ(ticks_at(1000000000u), 18u);          // 18.2 ticks in the first second
    EXPECT_EQ(ticks_at(3600ull * 1000000000u), 65543u);  // one hour: 65543.4 ticks
    const std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(ticks_at(last),
              static_cast<std::uint32_t>(static_cast<u128>(last) * timer_hz / tick_ns_times_hz));
}

}  // namespace
}  // namespace karvo
