/*
 * Reports an error by flushing pending standard output, writing one prefixed line to standard
 * error and throwing through exit_program(1).
 */
#include "platform/exit.h"

#include <cstdarg>
#include <cstdio>

namespace karvo {

void fail(const char* format, ...) {
    std::fflush(stdout);
    std::fputs("karvo: ", stderr);
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    exit_program(1);
}

}  // namespace karvo
