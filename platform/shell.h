// One command line through /bin/sh -c, waited for to its end.
#pragma once

namespace karvo {

// The command's standard input and output are `input_fd` and `output_fd`
// (standard error stays the program's). Returns its wait status, or -1 when
// the shell could not be started (a line on standard error says why).
int run_shell(const char* command, int input_fd, int output_fd);

}  // namespace karvo
