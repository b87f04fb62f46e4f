// --port /dev/parportN: a printer port through the kernel's ppdev driver,
// one ioctl per register access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/port.h"

namespace karvo {

// Owns the open, exclusively claimed device. Destruction releases the claim
// and closes the device without writing anything: the kernel keeps the pins
// as the last write left them, so the board stays in the state the program
// left it in.
class PpdevPort final : public Port {
public:
    // Opens and claims the device, data lines driven as outputs; fails with a
    // message naming the device (exit code 1) before any register is written.
    explicit PpdevPort(std::string device);
    PpdevPort(PpdevPort&&) noexcept = default;
    PpdevPort& operator=(PpdevPort&&) noexcept = default;

    void write_data(std::uint8_t value) override;
    void write_control(std::uint8_t value) override;
    std::uint8_t read_status() override;
    // From the kernel's procfs entry for the port; empty when it cannot be read.
    std::optional<std::uint16_t> io_base() const override { return base_; }
    std::string label() const override { return device_; }

private:
    // The open descriptor and whether this process holds the claim. A member
    // of its own so that a constructor that fails half-way still closes it.
    class Handle {
    public:
        Handle() = default;
        ~Handle();
        Handle(Handle&& other) noexcept;
        Handle& operator=(Handle&& other) noexcept;
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;

        int fd = -1;
        bool claimed = false;

    private:
        void close_device() noexcept;
    };

    std::string device_;
    Handle handle_;
    std::optional<std::uint16_t> base_;
};

}  // namespace karvo
