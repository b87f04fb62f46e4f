// A clock whose tick count changes after given numbers of spin(1) calls, for
// calibration tests; other spins and delays are only counted.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace karvo::test {

class ScriptedClock final : public Clock {
public:
    // `tick_values[i]` is the count seen until `probes_per_tick[i]` probes
    // (spin(1) calls) have been made since it appeared.
    ScriptedClock(std::vector<std::uint32_t> tick_values, std::vector<std::int32_t> probes_per_tick)
        : values_(std::move(tick_values)), lengths_(std::move(probes_per_tick)) {}

    std::uint32_t ticks() override { return values_[index_ < values_.size() ? index_ : values_.size() - 1]; }
    void delay_ms(unsigned ms) override { delayed_ms += ms; }
    void spin(std::int32_t n) override {
        if (n > 0) spun += static_cast<std::uint64_t>(n);
        if (n != 1 || index_ >= lengths_.size()) return;
        if (++probes_ == lengths_[index_]) {
            ++index_;
            probes_ = 0;
        }
    }
    std::uint64_t now_ns() override { return 0; }

    std::uint64_t spun = 0;
    unsigned delayed_ms = 0;

private:
    std::vector<std::uint32_t> values_;
    std::vector<std::int32_t> lengths_;
    std::size_t index_ = 0;
    std::int32_t probes_ = 0;
};

}  // namespace karvo::test
