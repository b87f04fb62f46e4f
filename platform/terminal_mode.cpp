#include "platform/terminal_mode.h"

#include <termios.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/exit.h"

namespace karvo {
namespace {

// Set by the SIGTSTP handler (Ctrl-Z); the console acts on it outside the
// handler, where the terminal can be given back before the process stops.
volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_request(int) { stop_requested = 1; }
// Does nothing: being caught at all makes a wait return EINTR when the
// process is continued, so the key mode is set again at once.
extern "C" void on_continue(int) {}

// TCSANOW does not wait for output, so EINTR is not expected; it is retried
// all the same. No termination check here: this also runs in destructors.
bool set_attributes(int fd, const termios& mode) {
    while (tcsetattr(fd, TCSANOW, &mode) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

termios key_mode_of(const termios& original) {
    termios mode = original;
    // Keys as they are typed: no CR to LF mapping (Enter is CR, as on a PC),
    // no Ctrl-S/Ctrl-Q flow control, no parity marks or stripping.
    mode.c_iflag &= ~static_cast<tcflag_t>(PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // No echo, no line editing, no Ctrl-V; Ctrl-C, Ctrl-\ and Ctrl-Z still
    // send their signals.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_lflag |= ISIG;
    // "\n" on the screen returns to column 1.
    mode.c_oflag |= OPOST | ONLCR;
    // A read returns as soon as one byte is there.
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

}  // namespace

struct TerminalMode::Saved {
    int fd = -1;
    termios original{};
    termios key_mode{};
    bool stop_handled = false;
    struct sigaction old_stop {};
    bool continue_handled = false;
    struct sigaction old_continue {};
};

TerminalMode::TerminalMode(int fd) {
    termios original{};
    if (tcgetattr(fd, &original) != 0) return;  // not a terminal: nothing to do

    auto saved = std::make_unique<Saved>();
    saved->fd = fd;
    saved->original = original;
    saved->key_mode = key_mode_of(original);
    // Key mode before anything else is taken over, so that a refusal leaves
    // nothing to undo.
    if (!set_attributes(fd, saved->key_mode))
        fail("terminal: cannot switch off echo and line buffering (%s); run karvo in the "
             "foreground of a terminal",
             std::strerror(errno));

    // Job control is taken over only where the default action stands: a
    // shell without job control starts programs with SIGTSTP ignored.
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns EINTR
    struct sigaction current {};
    if (sigaction(SIGTSTP, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        action.sa_handler = on_stop_request;
        saved->stop_handled = sigaction(SIGTSTP, &action, &saved->old_stop) == 0;
    }
    if (sigaction(SIGCONT, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        action.sa_handler = on_continue;
        saved->continue_handled = sigaction(SIGCONT, &action, &saved->old_continue) == 0;
    }
    saved_ = std::move(saved);
}

TerminalMode::~TerminalMode() {
    if (!saved_) return;
    set_original();
    if (saved_->stop_handled) sigaction(SIGTSTP, &saved_->old_stop, nullptr);
    if (saved_->continue_handled) sigaction(SIGCONT, &saved_->old_continue, nullptr);
}

TerminalMode::TerminalMode(TerminalMode&&) noexcept = default;
TerminalMode& TerminalMode::operator=(TerminalMode&& other) noexcept {
    if (this != &other) {
        TerminalMode old(std::move(*this));  // gives the terminal back first
        saved_ = std::move(other.saved_);
    }
    return *this;
}

void TerminalMode::set_original() {
    // Nothing sensible can be done when the terminal refuses its own mode
    // (it has gone away); the destructor must not throw.
    set_attributes(saved_->fd, saved_->original);
}

void TerminalMode::set_key_mode() {
    if (!set_attributes(saved_->fd, saved_->key_mode))
        fail("terminal: cannot set key mode again (%s); run karvo in the foreground of a "
             "terminal",
             std::strerror(errno));
}

bool TerminalMode::stop_pending() const { return saved_ && stop_requested != 0; }

void TerminalMode::after_signal() {
    if (!saved_) return;
    if (stop_requested != 0 && saved_->stop_handled) {
        stop_requested = 0;
        set_original();
        // Stop the ordinary way, so that the shell sees a Ctrl-Z stop.
        struct sigaction ours {};
        sigaction(SIGTSTP, &saved_->old_stop, &ours);
        sigset_t stop_only;
        sigemptyset(&stop_only);
        sigaddset(&stop_only, SIGTSTP);
        sigset_t before;
        pthread_sigmask(SIG_UNBLOCK, &stop_only, &before);
        std::raise(SIGTSTP);  // returns once the process is continued
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        sigaction(SIGTSTP, &ours, nullptr);
    }
    set_key_mode();
}

TerminalMode::Suspended::Suspended(TerminalMode& mode) : mode_(mode) {
    if (mode_.saved_) mode_.set_original();
}

TerminalMode::Suspended::~Suspended() {
    if (mode_.saved_) set_attributes(mode_.saved_->fd, mode_.saved_->key_mode);
}

}  // namespace karvo
