// SIGINT, SIGTERM and SIGHUP end the program through the normal way out
// (ProgramExit), so the terminal gets its mode back and files are written.
// The handler only records the signal; blocking reads, sleeps and the busy
// loops look at it.
#pragma once

namespace karvo {

void install_termination_handlers();
// The signal received, or 0.
int termination_signal();
// Throws ProgramExit when a termination signal has arrived.
void check_termination();
// After cleanup: ends the process by the signal's default action, so the
// parent sees how it ended.
[[noreturn]] void reraise_signal(int signal_number);

}  // namespace karvo
