// The console on the process's terminal: stdout for the screen, stdin for
// the keys. On a terminal the keys are read in key mode (no echo, no line
// buffering) and the terminal's escape sequences become PC extended keys; a
// terminal that hangs up ends the program as SIGHUP does. Input that is not
// a terminal is taken byte by byte, literally, and its end reads as ESC. Key
// reads and line input take from the same input, so no byte is lost or read
// twice between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/terminal_mode.h"
#include "platform/tone.h"

namespace karvo {

class TerminalConsole final : public Console {
public:
    // Standard input and output.
    TerminalConsole();
    // Keys from `input_fd`, screen on `output_fd`; neither is owned.
    TerminalConsole(int input_fd, int output_fd);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    void clear_screen() override;
    void goto_xy(int column, int row) override;
    void write(std::string_view text) override;
    int read_key() override;
    bool key_pressed() override;
    std::string input_word() override;
    std::optional<std::uint16_t> input_hex4() override;
    void tone_on(unsigned hz) override;
    void tone_off() override;
    void run_shell_command(const char* command) override;

private:
    // The next key if one is ready, without reading input or taking it.
    std::optional<int> ready_key();
    void drop_key();
    // Waits for the next key and takes it; empty at the end of input.
    std::optional<int> take_key();
    // Reads what input has arrived, waiting up to `timeout_ms` (-1: until
    // some arrives). False when nothing came.
    bool fill(int timeout_ms);
    // Whether input can be read, after up to `timeout_ms`.
    bool wait_readable(int timeout_ms);
    // A wait was interrupted by a signal.
    void on_signal();
    // Milliseconds left of the wait after an ESC or a sequence cut short.
    int escape_wait_left_ms() const;
    // One line, echoed; `ended` when the input ended before a line end.
    std::string read_line(bool& ended);
    void echo_erase(std::string& line);

    int input_fd_;
    int output_fd_;
    TerminalMode mode_;  // before speaker_, so it is given back last
    Speaker speaker_;
    bool decode_keys_;  // input is a terminal: decode escape sequences
    KeyDecoder decoder_;

    std::string pending_;     // input bytes read, not yet taken
    std::size_t head_ = 0;    // first byte of pending_ not yet taken
    bool at_end_ = false;     // the input has ended
    std::uint64_t last_input_ns_ = 0;  // when input last arrived
    bool skip_line_feed_ = false;      // a line ended at CR: LF after it belongs to it
    bool output_gone_ = false;         // the screen refused output
};

}  // namespace karvo
