/*
 * Formats text in the manner of printf and hands it to the virtual write() that a console
 * implements.
 */
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace karvo {

void Console::print(const char* format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so the second pass, for texts of 256 characters or more,
    // needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        write(std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    // The returned length leaves out the terminating NUL.
    std::vector<char> large(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    write(std::string_view(large.data(), static_cast<std::size_t>(length)));
}

void Console::put_line(std::string_view text) {
    write(text);
    write("\n");
}

}  // namespace karvo
