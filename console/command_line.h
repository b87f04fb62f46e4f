// Options that stand before the positional arguments (FILE MODE TYPE, or
// "?"); "--" ends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace karvo {

struct Options {
    std::optional<std::string> port;   // --port PORT
    std::optional<std::string> trace;  // --trace FILE
    bool help = false;                 // --help
    bool version = false;              // --version
    std::vector<std::string> positional;
};

// Fails (message, exit code 1) on an unknown option or a missing value.
Options parse_command_line(const std::vector<std::string>& arguments);

// The text of --help.
extern const char* const option_help;

}  // namespace karvo
