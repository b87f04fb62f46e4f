#include "platform/tone.h"

#include <linux/kd.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace karvo {
namespace {

// The speaker's timer runs at the PC's 1.193182 MHz; KIOCSOUND takes the
// divisor, 0 for silence.
constexpr unsigned long timer_hz = 1193182;
constexpr unsigned long silence = 0;

bool sound(int fd, unsigned long divisor) {
    while (ioctl(fd, KIOCSOUND, divisor) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

Speaker::Speaker(int fd) {
    // Only a virtual console knows its keyboard type.
    char keyboard_type = 0;
    if (ioctl(fd, KDGKBTYPE, &keyboard_type) == 0 &&
        (keyboard_type == KB_101 || keyboard_type == KB_84))
        fd_ = fd;
}

Speaker::~Speaker() { stop(); }

bool Speaker::start(unsigned hz) {
    if (fd_ < 0 || hz == 0) return false;
    unsigned long divisor = timer_hz / hz;
    if (divisor == 0) divisor = 1;
    if (!sound(fd_, divisor)) {
        fd_ = -1;  // not allowed here after all: the bell from now on
        return false;
    }
    sounding_ = true;
    return true;
}

void Speaker::stop() {
    if (!sounding_) return;
    sound(fd_, silence);
    sounding_ = false;
}

}  // namespace karvo
