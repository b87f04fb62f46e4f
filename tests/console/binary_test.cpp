// The built program as a user runs it, with keys on standard input.
#include <gtest/gtest.h>

#include "support/run_karvo.h"

namespace karvo {
namespace {

using test::run_karvo;

TEST(Binary, HelpVersionAndBadOptions) {
    test::TempFolder folder;
    auto r = run_karvo({"--help"}, "", folder.path);
    EXPECT_EQ(r.exit_code, 0);
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(r.out.rfind("help         : KARVO ? \n", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--port PORT"), std::string::npos);
    EXPECT_NE(r.out.find("Exit codes:"), std::string::npos);

    r = run_karvo({"--version"}, "", folder.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("karvo ", 0), 0u);

    // An unknown option, a missing value, a port name that is not accepted, and a trace file in a
    // folder that does not exist: each must end with code 1 and a single line on standard error.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--port"}, {"--port", "lpt1"}, {"--trace", "/nonexistent/dir/t.log", "?"}}) {
        r = run_karvo(args, "", folder.path);
        EXPECT_EQ(r.exit_code, 1) << args[0];
        EXPECT_EQ(r.err.rfind("karvo: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
}

TEST(Binary, WithoutAPortOnlyTheHelpScreenRuns) {
    // Without --port the program looks for a printer port itself, so a machine that has one would
    // not reach the failure expected below.
    if (std::filesystem::exists("/dev/parport0")) GTEST_SKIP() << "this machine has a printer port";
    test::TempFolder folder;
    auto r = run_karvo({"?"}, "", folder.path);
    // The help screen reaches standard output, yet the code is 1, whereas --help gives 0.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("Select 89c51 : KARVO test.rom d 1   --> 4096  BYTES \n"), std::string::npos);

    r = run_karvo({}, "", folder.path);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no printer port found"), std::string::npos);
    EXPECT_NE(r.err.find("--port sim"), std::string::npos);
}

}  // namespace
}  // namespace karvo
