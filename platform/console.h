// The 80x25 text console and its keyboard, as the screens and operations use
// them. The terminal implementation sits on stdin/stdout; tests use a fake
// with a scripted key queue and a captured screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// Key values as a key read delivers them: an extended key arrives as
// key_extended followed by its PC scan code.
namespace key {
inline constexpr int extended = 0x00;
inline constexpr int bell = 0x07;
inline constexpr int escape = 0x1B;
inline constexpr int space = 0x20;
inline constexpr int scan_up = 72;
inline constexpr int scan_down = 80;
inline constexpr int scan_left = 75;
inline constexpr int scan_right = 77;
inline constexpr int scan_home = 71;
inline constexpr int scan_end = 79;
inline constexpr int scan_page_up = 73;
inline constexpr int scan_page_down = 81;
inline constexpr int scan_insert = 82;
inline constexpr int scan_delete = 83;
inline constexpr int scan_f1 = 59;  // F1 to F10 are 59 to 68
inline constexpr int scan_f11 = 133;
inline constexpr int scan_f12 = 134;
}  // namespace key

class Console {
public:
    virtual ~Console() = default;

    // Screen blank, cursor at column 1, row 1.
    virtual void clear_screen() = 0;
    // Columns and rows count from 1.
    virtual void goto_xy(int column, int row) = 0;
    // Shown at once, also without a line end.
    virtual void write(std::string_view text) = 0;

    // Waits for one key, no echo: 0 to 255.
    virtual int read_key() = 0;
    // True when a key waits to be read; does not wait and leaves the key.
    virtual bool key_pressed() = 0;
    // Reads a line with echo, ended by Enter; skips blanks and empty lines
    // before the field. The word ends at the first blank; the rest of the line
    // is consumed. Empty at the end of input.
    virtual std::string input_word() = 0;
    // As input_word, for a number of up to four hex digits; empty when the
    // field holds no hex digit or the input has ended.
    virtual std::optional<std::uint16_t> input_hex4() = 0;

    // The PC speaker, or whatever stands in for it.
    virtual void tone_on(unsigned hz) = 0;
    virtual void tone_off() = 0;

    // Runs a command line through the system's shell, output on the same
    // screen, with the terminal in its normal mode meanwhile. The result is
    // not reported.
    virtual void run_shell_command(const char* command) = 0;

    // Formatted output with the C library's printf semantics.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The text, then a line end.
    void put_line(std::string_view text);
};

}  // namespace karvo
