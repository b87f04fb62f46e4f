/*
 * Checks that parse_command_line reads options up to the first positional argument, leaves the
 * rest untouched, and reports bad input by throwing ProgramExit.
 */
#include "console/command_line.h"

#include <gtest/gtest.h>

#include "platform/exit.h"

namespace karvo {
namespace {

using Args = std::vector<std::string>;

TEST(CommandLine, OptionsComeBeforeThePositionalArguments) {
    const Options o = parse_command_line({"--port", "sim,clock=virtual", "--trace=t.log", "a.rom", "d", "5"});
    EXPECT_EQ(o.port, "sim,clock=virtual");
    EXPECT_EQ(o.trace, "t.log");
    EXPECT_EQ(o.positional, (Args{"a.rom", "d", "5"}));

    EXPECT_EQ(parse_command_line({"--port=/dev/parport1", "?"}).port, "/dev/parport1");
    EXPECT_EQ(parse_command_line({"?"}).positional, Args{"?"});
    // The first positional argument ends option reading, so --port after a.rom stays a plain
    // argument.
    EXPECT_EQ(parse_command_line({"a.rom", "--port", "x"}).positional, (Args{"a.rom", "--port", "x"}));
    // A lone -- also ends it and is dropped itself, which lets a file name begin with dashes.
    EXPECT_EQ(parse_command_line({"--", "--odd.rom"}).positional, Args{"--odd.rom"});
    EXPECT_EQ(parse_command_line({"-"}).positional, Args{"-"});
    EXPECT_TRUE(parse_command_line({"--help"}).help);
    EXPECT_TRUE(parse_command_line({"--version"}).version);
}

TEST(CommandLine, UnknownOptionsAndMissingValuesFail) {
    for (const Args& args : {Args{"--bogus"}, Args{"--port"}, Args{"--trace"}, Args{"-x", "a.rom"}}) {
        try {
            parse_command_line(args);
            // Reached when nothing is thrown; without it a wrongly accepted list would pass
            // unnoticed.
            ADD_FAILURE() << args[0] << " was accepted";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.code, 1);
        }
    }
}

}  // namespace
}  // namespace karvo
