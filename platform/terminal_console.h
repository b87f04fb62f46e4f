// The console on the process's terminal: stdout for the screen, stdin for
// the keys. Non-terminal input is taken byte by byte, literally.
#pragma once

#include <string>

#include "platform/console.h"

namespace karvo {

class TerminalConsole final : public Console {
public:
    TerminalConsole();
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
    // Next input byte, or -1 at the end of input.
    int next_byte();
    std::string read_line_echoed();

    std::string pending_;  // bytes read from stdin, not yet taken
    bool at_end_ = false;
};

}  // namespace karvo
