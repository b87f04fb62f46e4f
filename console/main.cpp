// karvo: programs AT89C51/52/55 flash microcontrollers in a programmer board
// on a PC printer port.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "console/command_line.h"
#include "console/port_table.h"
#include "console/program.h"
#include "console/screens.h"
#include "platform/exit.h"
#include "platform/signals.h"
#include "platform/terminal_console.h"
#include "platform/tracing_port.h"

#ifndef KARVO_VERSION
#define KARVO_VERSION "1.1"
#endif

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not reached when no trace
// was opened.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Returns only for --help and --version; every course ends in ProgramExit.
int run_karvo(const std::vector<std::string>& arguments) {
    using namespace karvo;
    const Options options = parse_command_line(arguments);
    if (options.help) {
        for (const char* line : usage_lines) std::printf("%s\n", line);
        std::printf("\n%s", option_help);
        return 0;
    }
    if (options.version) {
        std::printf("karvo %s\n", KARVO_VERSION);
        return 0;
    }
    // Locals are destroyed in reverse order, so the program and console go first, then the tracing
    // port, then its file, and the opened port last. Each object thus outlives those that refer to
    // it; keep this order when adding more.
    OpenedPort opened = open_port(options.port);
    std::unique_ptr<std::FILE, FileCloser> trace_file;
    std::unique_ptr<TracingPort> tracing;
    // Points at the real port, or at the tracing wrapper once that exists; the program is given
    // whichever it is and needs no knowledge of tracing.
    Port* port = opened.port.get();
    if (options.trace) {
        trace_file.reset(std::fopen(options.trace->c_str(), "w"));
        if (!trace_file)
            fail("--trace %s: cannot create the file; check the folder and its permissions",
                 options.trace->c_str());
        tracing = std::make_unique<TracingPort>(*port, trace_file.get());
        port = tracing.get();
    }
    TerminalConsole console;
    Program program(console, *port, *opened.clock);
    // Has to precede run(), which relies on the calibrated delay and the default file name.
    program.start_up();
    program.run(options.positional);  // never returns
}

}  // namespace

int main(int argc, char** argv) {
    karvo::install_termination_handlers();
    int signal_number = 0;
    int code = 0;
    try {
        code = run_karvo(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const karvo::ProgramExit& exit) {
        // The exit arrives as an exception, so the destructors in run_karvo() have already run
        // when the code is picked up here.
        code = exit.code;
        signal_number = exit.signal;
    } catch (const std::exception& error) {
        // Unwound: the terminal has its mode back and files are written.
        std::fflush(stdout);
        std::fprintf(stderr, "karvo: %s; please report this\n", error.what());
        code = 1;
    }
    std::fflush(stdout);
    // Comes after unwinding and flushing, because a raised signal may end the process before the
    // return below.
    if (signal_number != 0) karvo::reraise_signal(signal_number);
    return code;
}
