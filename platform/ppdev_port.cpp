#include "platform/ppdev_port.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "platform/exit.h"
#include "platform/hardware_ports.h"
#include "platform/signals.h"

namespace karvo {
namespace {

constexpr const char* procfs_parport_dir = "/proc/sys/dev/parport/parport";
constexpr const char* base_addr_file = "/base-addr";
// PPDATADIR argument: 0 drives the data lines from the PC (forward).
constexpr int data_forward = 0;

// One ioctl, retried while a signal interrupts it; 0 or the errno.
int ioctl_retrying(int fd, unsigned long request, void* argument) {
    for (;;) {
        if (::ioctl(fd, request, argument) == 0) return 0;
        if (errno != EINTR) return errno;
        check_termination();
    }
}

std::optional<std::uint16_t> read_kernel_base(const std::string& device) {
    auto number = parport_number(device);
    if (!number) {
        // A symbolic link such as one a udev rule makes: the node's own name.
        std::error_code error;
        const auto target = std::filesystem::canonical(device, error);
        if (!error) number = parport_number(target.string());
    }
    if (!number) return std::nullopt;
    std::ifstream file(procfs_parport_dir + std::to_string(*number) + base_addr_file);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parse_base_addr(text);
}

[[noreturn]] void fail_open(const std::string& device, int error) {
    const char* name = device.c_str();
    switch (error) {
    case ENOENT:
        fail("%s: no such device; check that the parport_pc and ppdev modules are loaded "
             "(sudo modprobe parport_pc ppdev) and that the name is right",
             name);
    case ENXIO:
    case ENODEV:
        fail("%s: no parallel port behind this device; check that the parport_pc and ppdev "
             "modules are loaded (sudo modprobe parport_pc ppdev)",
             name);
    case EACCES:
    case EPERM:
        fail("%s: permission denied; the device is usually group lp: add yourself with "
             "`sudo usermod -aG lp $USER` and log in again, or grant access with a udev rule "
             "(see docs/hardware.md)",
             name);
    default:
        fail("%s: cannot open the device: %s", name, std::strerror(error));
    }
}

// A failed ioctl while the port is being set up.
[[noreturn]] void fail_setup(const std::string& device, const char* step, int error) {
    const char* name = device.c_str();
    switch (error) {
    case ENOTTY:
        fail("%s: not a parallel port (the file is not a ppdev device); name a /dev/parportN "
             "device with --port",
             name);
    case EBUSY:
        fail("%s: the port is busy: another driver such as lp holds it; free it with "
             "`sudo rmmod lp` (or unbind that driver) and try again",
             name);
    case ENXIO:
        // An exclusive claim is refused while another driver is attached to
        // the port; the kernel says the same when the port itself is gone.
        fail("%s: cannot claim the port for exclusive use: another driver such as lp is "
             "attached to it (free it with `sudo rmmod lp`), or the port is gone",
             name);
    default:
        fail("%s: %s failed: %s; check the device and the parport_pc and ppdev modules", name,
             step, std::strerror(error));
    }
}

}  // namespace

PpdevPort::PpdevPort(std::string device) : device_(std::move(device)) {
    for (;;) {
        handle_.fd = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
        if (handle_.fd >= 0) break;
        if (errno != EINTR) fail_open(device_, errno);
        check_termination();
    }
    // PPEXCL must come before the first claim: it makes the claim refuse to
    // share the port with another driver.
    if (const int error = ioctl_retrying(handle_.fd, PPEXCL, nullptr))
        fail_setup(device_, "PPEXCL", error);
    if (const int error = ioctl_retrying(handle_.fd, PPCLAIM, nullptr))
        fail_setup(device_, "PPCLAIM", error);
    handle_.claimed = true;
    int direction = data_forward;
    if (const int error = ioctl_retrying(handle_.fd, PPDATADIR, &direction))
        fail_setup(device_, "PPDATADIR", error);
    base_ = read_kernel_base(device_);
}

PpdevPort::Handle::~Handle() { close_device(); }

PpdevPort::Handle::Handle(Handle&& other) noexcept
    : fd(std::exchange(other.fd, -1)), claimed(std::exchange(other.claimed, false)) {}

PpdevPort::Handle& PpdevPort::Handle::operator=(Handle&& other) noexcept {
    if (this != &other) {
        close_device();
        fd = std::exchange(other.fd, -1);
        claimed = std::exchange(other.claimed, false);
    }
    return *this;
}

void PpdevPort::Handle::close_device() noexcept {
    if (fd < 0) return;
    // Nothing is written: the pins keep their last values. A failure here
    // cannot be helped (the program is on its way out, and close() drops the
    // claim anyway); close() is not retried on EINTR because Linux frees the
    // descriptor either way.
    if (claimed) ::ioctl(fd, PPRELEASE);
    ::close(fd);
    fd = -1;
    claimed = false;
}

namespace {

[[noreturn]] void fail_access(const std::string& device, const char* step, int error) {
    fail("%s: %s failed: %s; the port was lost (device unplugged or driver removed?): check "
         "the port and start again",
         device.c_str(), step, std::strerror(error));
}

}  // namespace

void PpdevPort::write_data(std::uint8_t value) {
    unsigned char byte = value;
    if (const int error = ioctl_retrying(handle_.fd, PPWDATA, &byte)) fail_access(device_, "PPWDATA", error);
}

void PpdevPort::write_control(std::uint8_t value) {
    unsigned char byte = value;
    if (const int error = ioctl_retrying(handle_.fd, PPWCONTROL, &byte))
        fail_access(device_, "PPWCONTROL", error);
}

std::uint8_t PpdevPort::read_status() {
    unsigned char byte = 0;
    if (const int error = ioctl_retrying(handle_.fd, PPRSTATUS, &byte))
        fail_access(device_, "PPRSTATUS", error);
    return byte;
}

}  // namespace karvo
