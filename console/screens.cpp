/*
 * Holds the fixed texts and prints them through the console it is given. The usage and chip help
 * screens clear the display first, while the banner and usage text are plain blocks that other
 * screens put together.
 */
#include "console/screens.h"

namespace karvo {
namespace {

constexpr const char* banner_rule = "-------------------------------------------------";

}  // namespace

// Used twice: main() prints these lines with printf for --help, before a console exists, and
// print_usage() sends them to the console.
const char* const usage_lines[5] = {
    "help         : KARVO ? ",
    "direct EMU   : KARVO test.rom d ",
    "Select 89c51 : KARVO test.rom d 1   --> 4096  BYTES ",
    "Select 89c52 : KARVO test.rom d 2   --> 8192  BYTES ",
    "Select 89c55 : KARVO test.rom d 5   --> 20480 BYTES ",
};

namespace {

constexpr const char* chip_help_lines[] = {
    "89c51 :  4k  0000H--0FFFH",
    "89c52 :  8k  0000H--1FFFH",
    "89c55 : 20k  0000H--4FFFH",
    "",
    "89c51    30h:1eh --> ATMEL  ",
    "         31h:51h --> 89c51  ",
    "",
    "89c52    30h:1eh --> ATMEL    89c55  30h:1eh --> ATMEL  ",
    "         31h:52h --> 89c52           31h:55h --> 89c55  ",
    "         32h:ffh --> 12v             32h:ffh --> 12v    ",
    "         32h:05h --> 5v              32h:05h --> 5v     ",
    "-------------------------------------",
};

}  // namespace

void print_banner(Console& console) {
    console.put_line(banner_rule);
    console.put_line(title_line);
    console.put_line("(C) 1986-2026 The KARVO developers. Free software.");
    console.put_line("Home and manual: docs/ in the KARVO source tree");
    console.put_line(banner_rule);
}

void print_usage(Console& console) {
    for (const char* line : usage_lines) console.put_line(line);
}

void show_usage_screen(Console& console) {
    console.clear_screen();
    print_banner(console);
    print_usage(console);
}

// Blocks for the whole tone, because the delay between switching it on and off sets its length.
// The delay unit should be calibrated by then.
void beep(Console& console, DelayUnit& delay) {
    console.tone_on(beep_hz);
    delay.delay_ms(beep_ms);
    console.tone_off();
}

void print_chip_help(Console& console) {
    console.clear_screen();
    for (const char* line : chip_help_lines) console.put_line(line);
    // Adds the command-line forms below the chip table, without clearing the screen again.
    print_usage(console);
}

}  // namespace karvo
