// The --trace layer: passes every access to the port beneath and writes one
// line per access or timing mark to a file.
#pragma once

#include <cstdio>

#include "platform/port.h"
#include "platform/port_event.h"

namespace karvo {

class TracingPort final : public Port {
public:
    // `out` stays owned by the caller and must outlive this object.
    TracingPort(Port& inner, std::FILE* out) : inner_(inner), out_(out) {}

    void write_data(std::uint8_t value) override;
    void write_control(std::uint8_t value) override;
    std::uint8_t read_status() override;
    void mark_wait(std::int32_t units) override;
    void mark_delay(unsigned ms) override;
    std::optional<std::uint16_t> io_base() const override { return inner_.io_base(); }
    std::string label() const override { return inner_.label(); }
    bool is_board() const override { return inner_.is_board(); }

private:
    void line(PortEvent::Kind kind, std::uint32_t value);

    Port& inner_;
    std::FILE* out_;
};

}  // namespace karvo
