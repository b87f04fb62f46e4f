// The program's state and its courses: start-up, the help screen, the main
// menu and the command-line run. Owns the board, device, buffer and chip
// objects; the console, port and clock are lent by main().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/delay_unit.h"
#include "board/register_bus.h"
#include "chip/chip_operations.h"
#include "chip/device_table.h"
#include "image/code_buffer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/port.h"

namespace karvo {

class Program {
public:
    Program(Console& console, Port& port, Clock& clock);

    // Calibration, buffer, port, programming state, address-high toggle,
    // default name, resting code.
    void start_up();
    // The start-up after calibrate_delay, for a delay unit already known.
    void finish_start_up();
    // Chooses the course from the positional arguments; ends only through
    // exit_program.
    [[noreturn]] void run(const std::vector<std::string>& arguments);

    // Main menu (menu.cpp).
    [[noreturn]] void menu_loop();
    void show_status_screen();

    Console& console;
    Port& port;
    RegisterBus bus;
    DelayUnit delay;
    DeviceSelection devices;
    CodeBuffer buffer;
    ChipOperations chip;
    // 1 while the board is in the run state entered with menu key x.
    std::uint8_t emulating = 0;

private:
    // One menu key; false when the key's row says "redraw at once".
    bool dispatch(int k);
    void chip_key_prologue();
    void toggle_emulation();
    [[noreturn]] void command_line_run(const std::vector<std::string>& arguments);
    void require_board();
};

}  // namespace karvo
