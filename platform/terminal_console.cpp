#include "platform/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "platform/exit.h"
#include "platform/shell.h"
#include "platform/signals.h"

namespace karvo {
namespace {

constexpr const char* clear_sequence = "\x1b[H\x1b[2J";  // cursor home, erase screen
constexpr const char* cursor_format = "\x1b[%d;%dH";      // row, column
constexpr const char* bell = "\a";
constexpr const char* line_end = "\n";
constexpr const char* erase_last = "\b \b";  // back, blank, back

constexpr int key_enter = '\r';
constexpr int key_line_feed = '\n';
constexpr int key_tab = '\t';
constexpr int key_backspace = 0x08;
constexpr int key_delete = 0x7F;  // what most terminals send for Backspace
constexpr int first_printable = 0x20;
constexpr unsigned char utf8_continuation_mask = 0xC0;
constexpr unsigned char utf8_continuation = 0x80;

// A terminal sends an escape sequence in one go; a gap this long after ESC
// means the ESC key alone. Long enough for a slow ssh link's burst, short
// enough not to be noticed.
constexpr int escape_wait_ms = 50;
constexpr std::uint64_t ns_per_ms = 1000000;

// What one line keeps; the rest of a longer line is read and dropped.
constexpr std::size_t line_max = 4096;
constexpr std::size_t read_chunk = 4096;
constexpr std::size_t hex_digits_max = 4;
constexpr unsigned hex_base = 16;
constexpr unsigned decimal_digits = 10;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::uint64_t now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(now.tv_nsec);
}

// Blocks the signals that the program acts on, for a check followed by a
// wait: ppoll then lets them in only while it waits, so one that comes just
// before the wait cannot be missed until the next key.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&held, signal_number);
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    const sigset_t* before() const { return &before_; }

private:
    sigset_t before_;
};

}  // namespace

TerminalConsole::TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO) {}

TerminalConsole::TerminalConsole(int input_fd, int output_fd)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      mode_(input_fd),
      speaker_(isatty(output_fd) ? output_fd : input_fd),
      decode_keys_(mode_.is_terminal()) {}

TerminalConsole::~TerminalConsole() = default;

// ---- screen ----------------------------------------------------------------

void TerminalConsole::write(std::string_view text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0 && !output_gone_) {
        const ssize_t n = ::write(output_fd_, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            check_termination();
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fd{output_fd_, POLLOUT, 0};
            if (poll(&fd, 1, -1) < 0 && errno != EINTR) output_gone_ = true;
        } else {
            // The screen has gone (hung up, closed pipe): nothing to show
            // the message on, and the keys end the program soon enough.
            output_gone_ = true;
        }
    }
}

void TerminalConsole::clear_screen() { write(clear_sequence); }

void TerminalConsole::goto_xy(int column, int row) { print(cursor_format, row, column); }

// ---- input -----------------------------------------------------------------

void TerminalConsole::on_signal() {
    check_termination();
    mode_.after_signal();
}

bool TerminalConsole::wait_readable(int timeout_ms) {
    pollfd fd{input_fd_, POLLIN, 0};
    if (timeout_ms == 0) {
        // The key test's path: one cheap look, no waiting, so no signal
        // can be missed here.
        return poll(&fd, 1, 0) > 0;
    }
    for (;;) {
        int ready = 0;
        int error = 0;
        {
            SignalsHeld held;
            if (termination_signal() == 0 && !mode_.stop_pending()) {
                timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1000000L};
                ready = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &limit, held.before());
                error = errno;
            } else {
                ready = -1;
                error = EINTR;
            }
        }
        if (ready >= 0) return ready > 0;
        if (error != EINTR) return true;  // let the read report the trouble
        on_signal();
    }
}

bool TerminalConsole::fill(int timeout_ms) {
    if (at_end_) return false;
    for (;;) {
        if (!wait_readable(timeout_ms)) return false;
        char chunk[read_chunk];
        const ssize_t n = ::read(input_fd_, chunk, sizeof chunk);
        if (n > 0) {
            if (head_ == pending_.size()) {
                pending_.clear();
                head_ = 0;
            }
            pending_.append(chunk, static_cast<std::size_t>(n));
            last_input_ns_ = now_ns();
            return true;
        }
        if (n < 0 && errno == EINTR) {
            on_signal();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (timeout_ms == 0) return false;
            continue;
        }
        if (decode_keys_ && (n == 0 || errno == EIO)) {
            // A terminal in key mode reads nothing or fails with EIO only
            // once it has hung up (its window closed, the line dropped).
            // The program ends as SIGHUP ends it, whichever of the two it
            // notices first, and not as if ESC had been typed.
            throw ProgramExit{128 + SIGHUP, SIGHUP};
        }
        // End of file, or an input that cannot be read any more.
        at_end_ = true;
        return false;
    }
}

std::optional<int> TerminalConsole::ready_key() {
    for (;;) {
        std::optional<int> k;
        if (decode_keys_) {
            while (!decoder_.has_key() && head_ < pending_.size())
                decoder_.feed(static_cast<unsigned char>(pending_[head_++]));
            if (decoder_.has_key()) k = decoder_.peek();
        } else if (head_ < pending_.size()) {
            k = static_cast<unsigned char>(pending_[head_]);
        }
        if (!k) return std::nullopt;
        if (skip_line_feed_) {
            skip_line_feed_ = false;
            if (*k == key_line_feed) {
                drop_key();
                continue;
            }
        }
        return k;
    }
}

void TerminalConsole::drop_key() {
    if (decode_keys_)
        decoder_.take();
    else
        ++head_;
}

int TerminalConsole::escape_wait_left_ms() const {
    const std::uint64_t waited_ms = (now_ns() - last_input_ns_) / ns_per_ms;
    return waited_ms >= static_cast<std::uint64_t>(escape_wait_ms)
               ? 0
               : escape_wait_ms - static_cast<int>(waited_ms);
}

std::optional<int> TerminalConsole::take_key() {
    for (;;) {
        if (const auto k = ready_key()) {
            drop_key();
            return k;
        }
        if (decode_keys_ && decoder_.waiting()) {
            const int left_ms = at_end_ ? 0 : escape_wait_left_ms();
            if (left_ms == 0 || !fill(left_ms)) decoder_.input_paused();
            continue;
        }
        if (at_end_) return std::nullopt;
        fill(-1);
    }
}

int TerminalConsole::read_key() {
    const auto k = take_key();
    return k ? *k : key::escape;
}

// Input that is not a terminal has no one at a keyboard: its bytes are the
// answers to the coming key reads and prompts, so they never count as a key
// pressed while the chip is busy (a script "p." programs, then waits).
bool TerminalConsole::key_pressed() {
    check_termination();
    if (!decode_keys_) return false;
    if (mode_.stop_pending()) mode_.after_signal();
    if (ready_key()) return true;
    if (fill(0) && ready_key()) return true;
    if (decode_keys_ && decoder_.waiting() && (at_end_ || escape_wait_left_ms() == 0)) {
        decoder_.input_paused();
        return ready_key().has_value();
    }
    return false;
}

// ---- line input ------------------------------------------------------------

void TerminalConsole::echo_erase(std::string& line) {
    if (line.empty()) return;
    // One character on screen may be several bytes of UTF-8.
    while (line.size() > 1 &&
           (static_cast<unsigned char>(line.back()) & utf8_continuation_mask) == utf8_continuation)
        line.pop_back();
    line.pop_back();
    write(erase_last);
}

std::string TerminalConsole::read_line(bool& ended) {
    std::string line;
    bool echoed = false;
    ended = false;
    for (;;) {
        const auto k = take_key();
        if (!k) {
            ended = true;
            if (echoed) write(line_end);
            return line;
        }
        int c = *k;
        if (c == key_enter || c == key_line_feed) {
            skip_line_feed_ = c == key_enter;
            write(line_end);
            return line;
        }
        if (decode_keys_) {
            // Typed at a terminal: edit the line, ignore keys that do not
            // belong in it.
            if (c == key::extended) {
                take_key();  // its scan code
                continue;
            }
            if (c == key_backspace || c == key_delete) {
                echo_erase(line);
                continue;
            }
            if (c == key_tab) c = ' ';
            if (c < first_printable) continue;
        }
        if (line.size() >= line_max) continue;
        line += static_cast<char>(c);
        write(std::string_view(&line.back(), 1));
        echoed = true;
    }
}

std::string TerminalConsole::input_word() {
    for (;;) {
        bool ended = false;
        const std::string line = read_line(ended);
        std::size_t begin = 0;
        while (begin < line.size() && is_blank(line[begin])) ++begin;
        if (begin < line.size()) {
            std::size_t end = begin;
            while (end < line.size() && !is_blank(line[end])) ++end;
            return line.substr(begin, end - begin);
        }
        if (ended) return {};
    }
}

std::optional<std::uint16_t> TerminalConsole::input_hex4() {
    const std::string word = input_word();
    unsigned value = 0;
    std::size_t digits = 0;
    while (digits < word.size() && digits < hex_digits_max &&
           std::isxdigit(static_cast<unsigned char>(word[digits]))) {
        const int c = std::tolower(static_cast<unsigned char>(word[digits]));
        value = value * hex_base +
                static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + static_cast<int>(decimal_digits));
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// ---- tone and shell --------------------------------------------------------

void TerminalConsole::tone_on(unsigned hz) {
    if (!speaker_.start(hz)) write(bell);
}

void TerminalConsole::tone_off() { speaker_.stop(); }

void TerminalConsole::run_shell_command(const char* command) {
    std::fflush(stdout);  // anything written through stdio goes first
    {
        TerminalMode::Suspended original(mode_);
        run_shell(command, input_fd_, output_fd_);  // its result is not looked at
    }
    check_termination();
}

}  // namespace karvo
