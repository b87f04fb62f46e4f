// The main menu: status screen, one key, its operation, and for most keys a
// wait for one more key before the screen is drawn again.
#include "board/board_states.h"
#include "console/program.h"
#include "console/screens.h"
#include "image/dump_viewer.h"
#include "image/image_file.h"
#include "platform/exit.h"

namespace karvo {
namespace {

constexpr const char* directory_command = "dir *.tsk";

}  // namespace

void Program::show_status_screen() {
    console.clear_screen();
    print_banner(console);
    console.put_line("quick EMU  : KARVO T.TSK D ");
    // Shows the three addresses if they are known, otherwise the port's label, and a plain
    // "unknown" when the label is empty too.
    if (const auto& ports = bus.lpt_ports()) {
        console.print("Printer port1 I/O =%XH %XH %XH\n", ports->data_port, ports->status_port,
                      ports->control_port);
    } else if (const std::string label = port.label(); !label.empty()) {
        console.print("Printer port1 I/O = base unknown (%s)\n", label.c_str());
    } else {
        console.print("Printer port1 I/O = base unknown\n");
    }
    console.print("Program voltage : 12V   \n");
    console.print("Chip  NO : %s            SIZE : %d BYTES \n", devices.device().device_name,
                  devices.device().device_size);
    console.print("file name : %s     file size : %d  bytes \n", buffer.file_name.c_str(),
                  buffer.image_length);
    console.print("file check sum : SUMS=%04XH    SUM0=%04XH\n", buffer.sums, buffer.sum0);
    console.put_line("--------------------------------------------");
    console.put_line(emulating ? "EMULATING .................................."
                               : "NO EMULATING ...............................");
    console.put_line("--------------------------------------------");
    console.put_line(" t --> Type set         g --> Read sign ");
    console.put_line(" b --> Blank check      e --> Erase Chip ");
    console.put_line(" R --> Read CHIP all    r --> Read CHIP x bytes to buffer");
    console.put_line(" p --> Program x bytes ");
    console.put_line(" 1 2 3 --> lock bit     h --> Help    ");
    console.put_line(" o --> Dir *.tsk        d --> DUMP buffer data ");
    console.put_line(" s --> Save code        l --> Load code");
    console.put_line(" x --> Emulate/No Emulate     ESC  --> exit");
    console.print("Select ? ");
}

// Starts every menu operation on the chip. The flag is cleared along with the board's change of
// state; if it stayed 1, the status screen would still say EMULATING and the next x would switch
// to the programming state instead of the run state.
void Program::chip_key_prologue() {
    console.clear_screen();
    emulating = 0;
    enter_programming_state(bus);
}

void Program::toggle_emulation() {
    // Flips 1 to 0 and 0 to 1, which works only while the flag holds no other value. The new value
    // then selects the state to enter.
    emulating = static_cast<std::uint8_t>(1 - emulating);
    if (emulating)
        enter_run_state(bus, delay, console);
    else
        enter_programming_state(bus);
}

// Returning true makes menu_loop() wait for a key, so that the report can be read before the
// screen is cleared. Cases that return false have nothing left to show.
bool Program::dispatch(int k) {
    switch (k) {
    case key::escape:
        // Does not return, so no break is needed. If it ever did, ESC would fall through into
        // erasing and programming.
        exit_program(0);
    case key::space:
    case 'p':
        chip_key_prologue();
        chip.erase_chip();
        // erase_chip() has just run the blank check, so the flag describes this chip now. A chip
        // that is not blank is left unprogrammed, with the reason already on the screen.
        if (chip.blank_ok == 1) chip.program_chip();
        return true;
    case '1':
    case '2':
    case '3':
        chip_key_prologue();
        // Turns the character into its number: '2' - '0' is 2, the lock bit's own number.
        chip.write_lock_bit(k - '0');
        return true;
    case 'R':
        chip_key_prologue();
        chip.read_chip_all();
        return true;
    case 'b':
        chip_key_prologue();
        chip.blank_check();
        return true;
    case 'e':
        chip_key_prologue();
        chip.erase_chip();
        return true;
    case 'g':
        chip_key_prologue();
        chip.read_signature();
        return true;
    case 'r':
        chip_key_prologue();
        // Verifying also stores the bytes in the buffer, which is how this key reads the chip; the
        // length stays that of the current image.
        chip.verify_chip();
        return true;
    case 'd':
        // This key and h, l, o, s and t skip the prologue, so they leave the emulation flag and
        // the board's state as they are.
        console.clear_screen();
        dump_buffer(buffer, console);
        return false;
    case 'h':
        print_chip_help(console);
        return true;
    case 'l':
        console.clear_screen();
        load_image(buffer, console);
        return true;
    case 'o':
        console.clear_screen();
        console.run_shell_command(directory_command);
        return true;
    case 's':
        console.clear_screen();
        save_image(buffer, console);
        return true;
    case 't':
        // Changes only the selection; the immediate redraw shows the new name and size.
        devices.cycle_chip_type();
        return false;
    case 'x':
        toggle_emulation();
        return false;
    default:
        return false;
    }
}

void Program::menu_loop() {
    for (;;) {
        show_status_screen();
        // The second read throws its key away, so a key pressed to leave a report is not run as a
        // command.
        if (dispatch(console.read_key())) console.read_key();
    }
}

}  // namespace karvo
