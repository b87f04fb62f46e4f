// Decodes raw port events into what the board's registers took: a table of
// register loads, status reads, waits and delays that tests compare with.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/port_event.h"

namespace karvo::test {

struct Load {
    enum Kind : std::uint8_t { command, address_low, address_high, data, select, status, wait, delay };
    Kind kind;
    std::uint32_t value;
    bool operator==(const Load& o) const { return kind == o.kind && value == o.value; }
    bool operator!=(const Load& o) const { return !(*this == o); }
};

inline std::ostream& operator<<(std::ostream& out, const Load& l) {
    static const char* names[] = {"command", "address_low", "address_high", "data",
                                  "select",  "status",      "wait",         "delay"};
    return out << names[l.kind] << " 0x" << std::hex << l.value << std::dec;
}

struct Decoded {
    std::vector<Load> loads;     // register loads, status reads, waits, delays
    std::uint8_t select = 0;     // select latch as left
    std::uint8_t registers[4]{}; // command, address low, address high, data as left
};

// Latches take the data lines on a rising clock edge; a register takes the
// bus latch on a rising edge of its select bit. With `with_selects`, every
// select latch load is listed too. Fed one event at a time, so a test's
// status source can follow the board as the traffic goes.
class Decoder {
public:
    // `select` is the select latch as it stood before the first event.
    explicit Decoder(bool with_selects = false, std::uint8_t select = 0) : with_selects_(with_selects) {
        d.select = select;
    }

    void feed(const PortEvent& e) {
        switch (e.kind) {
        case PortEvent::Kind::out_data: data_ = static_cast<std::uint8_t>(e.value); break;
        case PortEvent::Kind::out_control: {
            const std::uint8_t rising = static_cast<std::uint8_t>(e.value & ~control_);
            control_ = static_cast<std::uint8_t>(e.value);
            if (rising & 0x02) bus_ = data_;
            if (rising & 0x01) {
                const std::uint8_t up = static_cast<std::uint8_t>(data_ & ~d.select);
                d.select = data_;
                if (with_selects_) d.loads.push_back({Load::select, data_});
                for (int r = 0; r < 4; ++r) {
                    if (!(up & (1 << r))) continue;
                    d.registers[r] = bus_;
                    // A register's first load raises its clock twice (0 -> 1,
                    // then 1 -> 0 -> 1): list it once.
                    const Load load{static_cast<Load::Kind>(r), bus_};
                    if (d.loads.empty() || d.loads.back() != load) d.loads.push_back(load);
                }
            }
            break;
        }
        case PortEvent::Kind::in_status: d.loads.push_back({Load::status, e.value}); break;
        case PortEvent::Kind::wait: d.loads.push_back({Load::wait, e.value}); break;
        case PortEvent::Kind::delay: d.loads.push_back({Load::delay, e.value}); break;
        }
    }
    // Feeds the events not seen yet.
    void catch_up(const std::vector<PortEvent>& events) {
        for (; seen_ < events.size(); ++seen_) feed(events[seen_]);
    }

    Decoded d;

private:
    bool with_selects_;
    std::size_t seen_ = 0;
    std::uint8_t data_ = 0, control_ = 0, bus_ = 0;
};

inline Decoded decode(const std::vector<PortEvent>& events, bool with_selects = false,
                      std::uint8_t select = 0) {
    Decoder decoder(with_selects, select);
    decoder.catch_up(events);
    return decoder.d;
}

// Only the loads of one kind, in order.
inline std::vector<std::uint32_t> values_of(const Decoded& d, Load::Kind kind) {
    std::vector<std::uint32_t> out;
    for (const Load& l : d.loads)
        if (l.kind == kind) out.push_back(l.value);
    return out;
}

}  // namespace karvo::test
