// A console for tests: output goes to `screen` as the terminal would get it
// (clear screen "ESC[H ESC[2J", cursor moves "ESC[row;colH"), keys come from
// a script, line input takes script lines and echoes them.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace karvo::test {

class FakeConsole : public Console {
public:
    static constexpr const char* clear = "\x1b[H\x1b[2J";
    void clear_screen() override { screen += clear; }
    void goto_xy(int column, int row) override {
        screen += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    }
    void write(std::string_view text) override { screen.append(text); }
    int read_key() override {
        ++keys_read;
        if (keys.empty()) return key::escape;
        const int k = keys.front();
        keys.pop_front();
        return k;
    }
    bool key_pressed() override {
        ++key_tests;
        if (key_after_tests && key_tests >= *key_after_tests && keys.empty()) keys.push_back('k');
        return !keys.empty();
    }
    std::string input_word() override {
        if (lines.empty()) return {};
        std::string line = lines.front();
        lines.pop_front();
        screen += line + "\n";
        return line;
    }
    std::optional<std::uint16_t> input_hex4() override {
        const std::string word = input_word();
        if (word.empty()) return std::nullopt;
        return static_cast<std::uint16_t>(std::stoul(word.substr(0, 4), nullptr, 16));
    }
    void tone_on(unsigned hz) override { tones.push_back(static_cast<int>(hz)); }
    void tone_off() override { tones.push_back(0); }
    void run_shell_command(const char* command) override { commands.emplace_back(command); }

    std::string screen;
    std::deque<int> keys;
    std::deque<std::string> lines;
    std::vector<int> tones;
    std::vector<std::string> commands;
    // A key appears once key_pressed has been asked this many times.
    std::optional<int> key_after_tests;
    int key_tests = 0;
    int keys_read = 0;
};

}  // namespace karvo::test
