/*
 * Drives a parallel port's registers with x86 port instructions. The constructor asks the kernel
 * for access to three ports from the base up, the register methods rely on that grant, and the
 * destructor returns it. Moves pass the grant on, so one object at a time answers for it. On other
 * processors the constructor reports that direct access does not exist.
 */
#include "platform/direct_io_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/exit.h"

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define KARVO_DIRECT_IO 1
#else
#define KARVO_DIRECT_IO 0
#endif

namespace karvo {
namespace {

// Data, status and control: the three registers from the base up.
constexpr unsigned long register_count = 3;
// With base 378h, status is at 379h and control at 37Ah; data is at the base itself.
constexpr std::uint16_t status_offset = 1;
constexpr std::uint16_t control_offset = 2;
constexpr int grant = 1;
constexpr int revoke = 0;

}  // namespace

#if KARVO_DIRECT_IO

DirectIoPort::DirectIoPort(std::uint16_t base) : base_(base) {
    // ioperm() is not interrupted by signals: no EINTR to retry.
    if (::ioperm(base_, register_count, grant) != 0) {
        // Saved at once, because later library calls may overwrite errno.
        const int error = errno;
        if (error == EPERM)
            fail("--port io:0x%X: ioperm refused (%s): direct port I/O needs root or "
                 "CAP_SYS_RAWIO; run as root, or use --port /dev/parportN through the ppdev "
                 "driver",
                 base_, std::strerror(error));
        fail("--port io:0x%X: ioperm failed: %s; check the base address, or use --port "
             "/dev/parportN through the ppdev driver",
             base_, std::strerror(error));
    }
    // Set after ioperm has succeeded, so give_back() revokes nothing that was not granted.
    granted_ = true;
}

void DirectIoPort::give_back() noexcept {
    // Dropping the access cannot meaningfully fail, and the process loses it
    // at exit anyway.
    if (granted_) ::ioperm(base_, register_count, revoke);
    granted_ = false;
}

// outb takes the value first, then the port.
void DirectIoPort::write_data(std::uint8_t value) { ::outb(value, base_); }

void DirectIoPort::write_control(std::uint8_t value) {
    ::outb(value, static_cast<unsigned short>(base_ + control_offset));
}

std::uint8_t DirectIoPort::read_status() {
    return ::inb(static_cast<unsigned short>(base_ + status_offset));
}

#else

DirectIoPort::DirectIoPort(std::uint16_t base) : base_(base) {
    fail("--port io:0x%X: direct port I/O exists only on x86 PCs; use --port /dev/parportN "
         "through the kernel's ppdev driver",
         base_);
}

void DirectIoPort::give_back() noexcept { granted_ = false; }

// Never reached: the constructor always fails here.
void DirectIoPort::write_data(std::uint8_t) {}
void DirectIoPort::write_control(std::uint8_t) {}
std::uint8_t DirectIoPort::read_status() { return 0; }

#endif

DirectIoPort::~DirectIoPort() { give_back(); }

// Clears the source's flag; otherwise its destructor would revoke the access this object now uses.
DirectIoPort::DirectIoPort(DirectIoPort&& other) noexcept
    : base_(other.base_), granted_(std::exchange(other.granted_, false)) {}

DirectIoPort& DirectIoPort::operator=(DirectIoPort&& other) noexcept {
    // Assigning an object to itself would otherwise drop its own access.
    if (this != &other) {
        // Revokes by the old base_, so it must run before base_ is replaced.
        give_back();
        base_ = other.base_;
        granted_ = std::exchange(other.granted_, false);
    }
    return *this;
}

std::string DirectIoPort::label() const {
    // The longest label, "io:0xFFFF", takes 10 bytes with its NUL.
    char text[16];
    std::snprintf(text, sizeof text, "io:0x%X", base_);
    return text;
}

}  // namespace karvo
