// The program's fixed screens: banner, usage, help and device help, and the
// beep.
#pragma once

#include "board/delay_unit.h"
#include "platform/console.h"

namespace karvo {

inline constexpr const char* title_line = "KARVO (89C51/C52/C55) V1.1  86.12.25";
inline constexpr unsigned beep_hz = 1000;
inline constexpr unsigned beep_ms = 100;

// The five usage lines, also the head of --help.
extern const char* const usage_lines[5];

void print_banner(Console& console);
void print_usage(Console& console);
void show_usage_screen(Console& console);
void beep(Console& console, DelayUnit& delay);
void print_chip_help(Console& console);

}  // namespace karvo
