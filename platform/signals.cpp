#include "platform/signals.h"

#include <csignal>
#include <initializer_list>
#include <cstdlib>

#include "platform/exit.h"

namespace karvo {
namespace {

volatile std::sig_atomic_t received = 0;

extern "C" void on_termination(int signal_number) { received = signal_number; }

}  // namespace

void install_termination_handlers() {
    struct sigaction action {};
    action.sa_handler = on_termination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
    // A write past the file-size limit or into a pipe nobody reads fails
    // with EFBIG or EPIPE and is reported, instead of killing the program
    // half-way through a save.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

int termination_signal() { return received; }

void check_termination() {
    if (received != 0) throw ProgramExit{128 + received, received};
}

void reraise_signal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);
}

}  // namespace karvo
