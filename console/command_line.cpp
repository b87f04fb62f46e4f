/*
 * Splits the arguments into leading options and the positional rest. One index runs through the
 * list, shared by the loop and the helper that fetches option values, and the first argument that
 * is not an option stops it. Whatever remains from there is copied unexamined, so an option placed
 * after the file name is treated as a positional argument.
 */
#include "console/command_line.h"

#include "platform/exit.h"

namespace karvo {

const char* const option_help =
    "Usage: karvo [OPTIONS] [FILE [d|D [TYPE]]]\n"
    "       karvo [OPTIONS] ?\n"
    "\n"
    "Programs AT89C51, AT89C52 and AT89C55 flash microcontrollers in a programmer\n"
    "board on a PC printer port. Without FILE, t0.rom is loaded and the menu opens.\n"
    "FILE d [TYPE] erases, programs, verifies and releases the chip without the\n"
    "menu; TYPE 2 selects the 89C52, 5 the 89C55, anything else the 89C51.\n"
    "\n"
    "Options (before FILE; -- ends them):\n"
    "  --port PORT     the programmer board's port:\n"
    "                    /dev/parportN    a printer port through the kernel's ppdev\n"
    "                    io:0xBASE        direct port I/O at BASE (x86, needs root)\n"
    "                    sim[,OPTION...]  the simulated board; options: chip=89c51|\n"
    "                                     89c52|89c55, vpp=5, empty, flash=PATH,\n"
    "                                     clock=virtual|real, base=0xNNN,\n"
    "                                     stuck=ADDR:VALUE, flip=ADDR:MASK\n"
    "                  default: the first /dev/parportN that exists\n"
    "  --trace FILE    write every port access and wait to FILE, one a line\n"
    "  --help          show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Exit codes:\n"
    "  0  ESC in the menu; a command-line run that verified; FILE alone not found\n"
    "  1  help screen (?); chip not blank after the erase; verification error or\n"
    "     key break in a command-line run; FILE d that cannot be opened; no port,\n"
    "     bad option or other error\n";

Options parse_command_line(const std::vector<std::string>& arguments) {
    Options options;
    std::size_t i = 0;
    // Accepts both spellings: "--port=sim" yields "sim" from the same argument, while "--port sim"
    // takes the next one and advances i, so that the loop does not examine the value as an option.
    // "--port=" gives an empty value and does not fail.
    auto value_of = [&](const std::string& name, const std::string& argument) -> std::string {
        const std::string prefix = name + "=";
        if (argument.compare(0, prefix.size(), prefix) == 0) return argument.substr(prefix.size());
        if (i + 1 >= arguments.size()) fail("option %s needs a value; see karvo --help", name.c_str());
        return arguments[++i];
    };
    // Matches the bare name or the name followed by "=", so "--portx" is not taken for "--port".
    auto is = [](const std::string& argument, const char* name) {
        const std::string n(name);
        return argument == n || argument.compare(0, n.size() + 1, n + "=") == 0;
    };
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Steps over the marker itself, so it does not become the first positional argument.
        if (argument == "--") {
            ++i;
            break;
        }
        // A lone "-" or an empty string is too short for an option and starts the positional
        // arguments.
        if (argument.size() < 2 || argument[0] != '-') break;
        if (is(argument, "--port")) {
            options.port = value_of("--port", argument);
        } else if (is(argument, "--trace")) {
            options.trace = value_of("--trace", argument);
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else {
            fail("unknown option '%s'; see karvo --help (use -- before a file name that starts "
                 "with -)",
                 argument.c_str());
        }
    }
    options.positional.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
    return options;
}

}  // namespace karvo
