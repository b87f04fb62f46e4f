#include "platform/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/signals.h"

namespace karvo {

TerminalConsole::TerminalConsole() = default;
TerminalConsole::~TerminalConsole() = default;

void TerminalConsole::write(std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the screen is gone; nothing sensible to report it on
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TerminalConsole::clear_screen() { write("\x1b[H\x1b[2J"); }

void TerminalConsole::goto_xy(int column, int row) {
    print("\x1b[%d;%dH", row, column);
}

int TerminalConsole::next_byte() {
    if (!pending_.empty()) {
        const unsigned char c = static_cast<unsigned char>(pending_.front());
        pending_.erase(0, 1);
        return c;
    }
    if (at_end_) return -1;
    for (;;) {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            pending_.assign(chunk + 1, static_cast<std::size_t>(n - 1));
            return static_cast<unsigned char>(chunk[0]);
        }
        if (n < 0 && errno == EINTR) {
            check_termination();
            continue;
        }
        at_end_ = true;
        return -1;
    }
}

int TerminalConsole::read_key() {
    const int c = next_byte();
    return c < 0 ? key::escape : c;
}

bool TerminalConsole::key_pressed() {
    check_termination();
    if (!pending_.empty()) return true;
    if (at_end_) return false;
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0) return false;
    if (fd.revents & POLLIN) {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0) {
            pending_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) at_end_ = true;
    } else if (fd.revents & (POLLHUP | POLLERR)) {
        at_end_ = true;
    }
    return false;
}

std::string TerminalConsole::read_line_echoed() {
    std::string line;
    for (;;) {
        const int c = next_byte();
        if (c < 0) break;
        if (c == '\r' || c == '\n') {
            write("\n");
            break;
        }
        line += static_cast<char>(c);
        write(std::string_view(&line.back(), 1));
    }
    return line;
}

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
}  // namespace

std::string TerminalConsole::input_word() {
    for (;;) {
        const bool ended = at_end_ && pending_.empty();
        if (ended) return {};
        const std::string line = read_line_echoed();
        std::size_t begin = 0;
        while (begin < line.size() && blank(line[begin])) ++begin;
        if (begin == line.size()) continue;
        std::size_t end = begin;
        while (end < line.size() && !blank(line[end])) ++end;
        return line.substr(begin, end - begin);
    }
}

std::optional<std::uint16_t> TerminalConsole::input_hex4() {
    const std::string word = input_word();
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < word.size() && digits < 4 &&
           std::isxdigit(static_cast<unsigned char>(word[digits]))) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[digits])));
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

void TerminalConsole::tone_on(unsigned /*hz*/) { write("\a"); }
void TerminalConsole::tone_off() {}

void TerminalConsole::run_shell_command(const char* command) {
    std::system(command);
}

}  // namespace karvo
