// A port that records every access and timing mark, and answers status reads
// from a script (then from a fixed value or a function). For tests and for
// measuring the layers above the port.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/port.h"
#include "platform/port_event.h"

namespace karvo {

class RecordingPort final : public Port {
public:
    void write_data(std::uint8_t value) override { record({PortEvent::Kind::out_data, value}); }
    void write_control(std::uint8_t value) override {
        record({PortEvent::Kind::out_control, value});
    }
    std::uint8_t read_status() override;
    void mark_wait(std::int32_t units) override {
        record({PortEvent::Kind::wait, static_cast<std::uint32_t>(units)});
    }
    void mark_delay(unsigned ms) override { record({PortEvent::Kind::delay, ms}); }
    std::optional<std::uint16_t> io_base() const override { return base; }

    // Status values handed out in order; when none is left, status_source is
    // asked, and without one status_default is returned.
    std::deque<std::uint8_t> status_script;
    std::function<std::uint8_t()> status_source;
    std::uint8_t status_default = 0x00;
    std::optional<std::uint16_t> base = 0x378;

    // When false, accesses are counted but not stored (for long runs).
    bool keep_events = true;
    std::vector<PortEvent> events;
    std::uint64_t access_count = 0;

    void clear() {
        events.clear();
        access_count = 0;
    }

private:
    void record(const PortEvent& event) {
        ++access_count;
        if (keep_events) events.push_back(event);
    }
};

}  // namespace karvo
