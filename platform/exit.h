// Ending the program. Every way out throws ProgramExit, which main() catches,
// so that destructors run: the terminal gets its mode back and a simulated
// chip's flash file is written. Nothing is written to the printer port.
#pragma once

namespace karvo {

struct ProgramExit {
    int code;
    int signal = 0;  // nonzero when a termination signal ended the program
};

[[noreturn]] inline void exit_program(int code) { throw ProgramExit{code}; }

// One line on standard error, then exit code 1. For errors outside the
// program's own screen messages: name the thing and what to do.
[[noreturn]] void fail(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace karvo
