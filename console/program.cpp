/*
 * Carries the program from start-up to its exit code. start_up() calibrates the delay unit and
 * then prepares the buffer, port and board; run() afterwards picks the help screen, the menu or
 * the unattended run from the positional arguments. Both the menu and the unattended run work on
 * the same device selection, buffer and chip object.
 */
#include "console/program.h"

#include "board/board_states.h"
#include "console/screens.h"
#include "image/image_file.h"
#include "platform/exit.h"

namespace karvo {

// chip keeps references to the other members, so it is declared after them in the class and is
// built last.
Program::Program(Console& console_, Port& port_, Clock& clock)
    : console(console_),
      port(port_),
      bus(port_),
      delay(clock, port_),
      chip(bus, delay, console_, devices, buffer) {}

void Program::start_up() {
    delay.calibrate_delay(console);
    finish_start_up();
}

void Program::finish_start_up() {
    buffer.allocate_code_buffer(console);
    bus.locate_printer_port();
    enter_programming_state(bus);
    toggle_address_high(bus, delay);
    buffer.file_name = default_file_name;
    bus.set_command(resting_code);
}

void Program::require_board() {
    if (!port.is_board())
        fail("no printer port found (no /dev/parport* device); to try the program without a "
             "board, start it with --port sim");
}

void Program::run(const std::vector<std::string>& arguments) {
    if (arguments.empty()) {
        require_board();
        load_image_file(buffer, console, buffer.file_name);
        menu_loop();
    }
    // Tested before require_board(), so the help screen works without a board.
    if (arguments.size() == 1 && !arguments[0].empty() && arguments[0][0] == '?') {
        show_usage_screen(console);
        beep(console, delay);
        exit_program(1);
    }
    require_board();
    const bool direct =
        arguments.size() >= 2 && !arguments[1].empty() &&
        (arguments[1][0] == 'd' || arguments[1][0] == 'D');
    console.clear_screen();
    print_banner(console);
    if (arguments[0].size() > file_name_max) {
        console.print(name_too_long_format, arguments[0].size(),
                      file_name_max);
        // A file that cannot be used is an error only for the unattended run; without the d
        // argument the exit code is 0.
        exit_program(direct ? 1 : 0);
    }
    buffer.file_name = arguments[0];
    if (!load_image_file(buffer, console, buffer.file_name)) exit_program(direct ? 1 : 0);
    // menu_loop() never returns, so the line below is reached only with the d argument.
    if (!direct) menu_loop();
    command_line_run(arguments);
}

// A script sees only the exit code, so a run that did not end verified gives 1.
void Program::command_line_run(const std::vector<std::string>& arguments) {
    const char digit = arguments.size() >= 3 && !arguments[2].empty() ? arguments[2][0] : '\0';
    devices.select_by_digit(digit, console);
    chip.erase_chip();
    if (chip.blank_ok == 0) exit_program(1);
    const ProgramResult result = chip.program_chip();
    // Runs whatever the result was, so the board is put in the run state even after a failed
    // verification or a key break.
    enter_run_state(bus, delay, console);
    exit_program(result == ProgramResult::verified ? 0 : 1);
}

}  // namespace karvo
