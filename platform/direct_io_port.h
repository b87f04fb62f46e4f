// --port io:0xBASE: a printer port at a fixed I/O base through direct port
// I/O (x86 only; needs root or CAP_SYS_RAWIO).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/port.h"

namespace karvo {

// Holds the process's access to the port's three registers (base, base + 1,
// base + 2). Destruction gives the access back and writes nothing, so the
// pins keep their last values.
class DirectIoPort final : public Port {
public:
    // Asks the kernel for access; fails with a message (exit code 1) before
    // any register is written, and everywhere but on x86.
    explicit DirectIoPort(std::uint16_t base);
    ~DirectIoPort() override;
    DirectIoPort(DirectIoPort&& other) noexcept;
    DirectIoPort& operator=(DirectIoPort&& other) noexcept;
    DirectIoPort(const DirectIoPort&) = delete;
    DirectIoPort& operator=(const DirectIoPort&) = delete;

    void write_data(std::uint8_t value) override;
    void write_control(std::uint8_t value) override;
    std::uint8_t read_status() override;
    std::optional<std::uint16_t> io_base() const override { return base_; }
    std::string label() const override;

private:
    void give_back() noexcept;

    std::uint16_t base_;
    bool granted_ = false;
};

}  // namespace karvo
