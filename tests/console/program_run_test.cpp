/*
 * Runs the program's start-up and its argument-driven courses against a recording port, and checks
 * exit codes, closing messages and the state of the board. The fixture's run builds a new Program
 * over the shared console, port and clock, calls start_up before run, and turns the thrown
 * ProgramExit into a number. The value of port.status_default decides what the chip appears to be:
 * blank and ready, not blank, or busy. Console text and port events pile up between runs, so loops
 * that inspect them clear them first.
 */
#include "console/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/exit.h"
#include "platform/recording_port.h"
#include "platform/virtual_clock.h"
#include "support/fake_console.h"
#include "support/traffic.h"

namespace karvo {
namespace {

using test::Load;
using Args = std::vector<std::string>;

struct ProgramFixture : ::testing::Test {
    RecordingPort port;
    VirtualClock clock;
    test::FakeConsole console;
    std::filesystem::path dir;

    void SetUp() override {
        // The test name in the path gives each test its own folder.
        dir = std::filesystem::temp_directory_path() /
              ("karvo-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        port.status_default = 0x78;  // a blank chip that is always ready
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name, std::size_t size, std::uint8_t fill = 0x12) {
        const auto path = dir / name;
        std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(fill));
        return path.string();
    }

    // Runs start-up and the course; the exit code.
    int run(Port& p, const Args& args) {
        Program program(console, p, clock);
        try {
            program.start_up();
            program.run(args);
        } catch (const ProgramExit& exit) {
            return exit.code;
        }
        // A course ends by throwing ProgramExit even when the code is 0, so a plain return is a
        // failure.
        ADD_FAILURE() << "run returned";
        return -1;
    }
};

TEST_F(ProgramFixture, StartUpLeavesTheBoardInTheProgrammingStateAtRest) {
    Program program(console, port, clock);
    program.start_up();
    EXPECT_EQ(console.screen.rfind("CO =", 0), 0u);
    const auto d = test::decode(port.events, true);
    const std::vector<Load> first = {d.loads.begin(), d.loads.begin() + 4};
    const std::vector<Load> expected = {
        {Load::select, 0x00}, {Load::select, 0x00}, {Load::select, 0x40}, {Load::select, 0x40}};
    EXPECT_EQ(first, expected);
    // 45H has bit 6 set and bits 7 and 4 clear, which is the programming state.
    EXPECT_EQ(d.select, 0x45);
    EXPECT_EQ(d.registers[0], 0xC0);
    EXPECT_EQ(d.registers[2], 0x80);
    EXPECT_EQ(program.buffer.file_name, "t0.rom");
    EXPECT_EQ(program.bus.control_shadow(), 0);
}

TEST_F(ProgramFixture, QuestionMarkAloneShowsHelpBeepsAndExitsOne) {
    // A first argument that merely begins with a question mark is enough, as long as it stands
    // alone.
    for (const char* arg : {"?", "?x"}) {
        console.screen.clear();
        console.tones.clear();
        EXPECT_EQ(run(port, {arg}), 1);
        const auto cleared = console.screen.find(test::FakeConsole::clear);
        ASSERT_NE(cleared, std::string::npos);
        // Skips the clear sequence itself, taken as 7 characters, so the newline count covers the
        // help text alone.
        const std::string screen = console.screen.substr(cleared + 7);
        EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 10);
        EXPECT_NE(screen.find("KARVO (89C51/C52/C55) V1.1  86.12.25\n"), std::string::npos);
        EXPECT_NE(screen.find("Select 89c55 : KARVO test.rom d 5   --> 20480 BYTES \n"), std::string::npos);
        EXPECT_EQ(console.tones, (std::vector<int>{1000, 0}));
        EXPECT_EQ(port.events.back(), ev::delay(100));
    }
}

TEST_F(ProgramFixture, ExitCodesOfTheCourses) {
    const std::string good = file("good.rom", 64);
    const std::string missing = (dir / "missing.rom").string();
    struct Case {
        Args args;
        int code;
        const char* last_text;
    };
    // With a file that cannot be opened, the code is 1 if programming was asked for with d and 0
    // otherwise. A question mark followed by another argument is taken as a file name, and a name
    // of 300 characters is turned down for its length.
    const Case cases[] = {
        {{"?", "extra"}, 0, "Cannot open file << ? >> !\n"},
        {{missing}, 0, " >> !\n"},
        {{missing, "x", "5"}, 0, " >> !\n"},
        {{missing, "d"}, 1, " >> !\n"},
        {{good}, 0, "Select ? "},             // the menu, ended by ESC
        {{good, "q"}, 0, "Select ? "},
        // The fake port reads FFH everywhere, so the verification fails:
        // released all the same, but exit code 1.
        {{good, "d"}, 1, "Program ERROR!!! \aReset ......\n"},
        {{std::string(300, 'n')}, 0, "at most 255) !\n"},
    };
    for (const Case& c : cases) {
        console.screen.clear();
        port.clear();
        EXPECT_EQ(run(port, c.args), c.code) << c.args[0];
        const std::string tail(c.last_text);
        // Without this guard a short screen would make the unsigned subtraction below wrap.
        ASSERT_GE(console.screen.size(), tail.size());
        EXPECT_EQ(console.screen.substr(console.screen.size() - tail.size()), tail) << c.args[0];
    }
}

TEST_F(ProgramFixture, CommandLineRunStopsOnANonBlankChipWithExitOne) {
    const std::string good = file("good.rom", 16);
    port.status_default = 0x00;  // every byte reads 00H
    EXPECT_EQ(run(port, {good, "D", "5"}), 1);
    EXPECT_NE(console.screen.find("Select << CHIP 89C55 >>\n"), std::string::npos);
    // The run stops right after the blank check: this message is the last text, with no Reset line
    // after it.
    const std::string tail = "NON BLANK !!!\n";
    EXPECT_EQ(console.screen.substr(console.screen.size() - tail.size()), tail);
}

TEST_F(ProgramFixture, CommandLineRunBrokenOffByAKeyIsReleasedAndExitsOne) {
    const std::string good = file("good.rom", 16);
    // Differs from the ready value 78H in bit 7 alone; the blank check still passes, and the key
    // is what ends the programming.
    port.status_default = 0xF8;  // reads FFH, and the chip stays busy
    console.key_after_tests = 1;
    EXPECT_EQ(run(port, {good, "d"}), 1);
    EXPECT_NE(console.screen.find("     USER BREAK !!!\nReset ......\n"), std::string::npos)
        << console.screen;
}

TEST_F(ProgramFixture, WithoutABoardOnlyTheHelpCourseRuns) {
    NoPort none;
    EXPECT_EQ(run(none, {"?"}), 1);
    // With a board, a file that cannot be opened exits 0 when d is not given; here the same
    // arguments give 1.
    for (const Args& args : {Args{}, Args{"x.rom"}, Args{"x.rom", "d"}}) EXPECT_EQ(run(none, args), 1);
}

}  // namespace
}  // namespace karvo
