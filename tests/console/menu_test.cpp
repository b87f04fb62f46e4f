/*
 * Drives the whole program inside the test process, with key presses queued on a fake console, and
 * compares the screens it draws with text built here. The fixture's run feeds the keys, catches
 * the ProgramExit that ends the program, and cuts the console output into screens, dropping the
 * start-up piece. Index 0 is therefore the first screen after start-up, and each redraw or result
 * page adds one. A key that waits uses up the key after it, so key strings and screen counts have
 * to be worked out together.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/program.h"
#include "console/screens.h"
#include "platform/exit.h"
#include "platform/recording_port.h"
#include "platform/virtual_clock.h"
#include "support/fake_console.h"
#include "support/screen_model.h"
#include "support/screens.h"
#include "support/traffic.h"

namespace karvo {
namespace {

const std::string banner =
    "-------------------------------------------------\n"
    "KARVO (89C51/C52/C55) V1.1  86.12.25\n"
    "(C) 1986-2026 The KARVO developers. Free software.\n"
    "Home and manual: docs/ in the KARVO source tree\n"
    "-------------------------------------------------\n";

const std::string menu_lines =
    "--------------------------------------------\n"
    " t --> Type set         g --> Read sign \n"
    " b --> Blank check      e --> Erase Chip \n"
    " R --> Read CHIP all    r --> Read CHIP x bytes to buffer\n"
    " p --> Program x bytes \n"
    " 1 2 3 --> lock bit     h --> Help    \n"
    " o --> Dir *.tsk        d --> DUMP buffer data \n"
    " s --> Save code        l --> Load code\n"
    " x --> Emulate/No Emulate     ESC  --> exit\n"
    "Select ? ";

// Expected text of one complete menu screen, from the banner to the prompt. The parts that vary
// are parameters; sums is just the part after the label. The text ends without a newline because
// the cursor stays behind the prompt.
std::string status_screen(const std::string& chip_line, const std::string& file_line,
                          const std::string& sums = "SUMS=0000H    SUM0=0000H", bool emulating = false) {
    return banner + "quick EMU  : KARVO T.TSK D \n" + "Printer port1 I/O =378H 379H 37AH\n" +
           "Program voltage : 12V   \n" + chip_line + "\n" + file_line + "\n" +
           "file check sum : " + sums + "\n" + "--------------------------------------------\n" +
           (emulating ? "EMULATING ..................................\n"
                      : "NO EMULATING ...............................\n") +
           menu_lines;
}

const std::string chip51 = "Chip  NO : 89C51            SIZE : 4096 BYTES ";
const std::string chip52 = "Chip  NO : 89C52            SIZE : 8192 BYTES ";
const std::string chip55 = "Chip  NO : 89C55            SIZE : 20480 BYTES ";
const std::string no_file = "file name : t0.rom     file size : 0  bytes ";

// Each test gets its own console, port and clock, and works inside a temporary folder, because the
// program looks for t0.rom in the current one. TearDown changes back before deleting, so the
// process is not left standing in a removed folder.
struct MenuFixture : ::testing::Test {
    RecordingPort port;
    VirtualClock clock;
    test::FakeConsole console;
    std::filesystem::path dir, was;

    void SetUp() override {
        was = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              ("karvo-menu-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::filesystem::current_path(dir);
        // With this status the fake chip reads as blank and ready, so blank check and read run to
        // their end.
        port.status_default = 0x78;
    }
    void TearDown() override {
        std::filesystem::current_path(was);
        std::filesystem::remove_all(dir);
    }
    void make_file(const std::string& name, std::size_t size, std::uint8_t fill = 0x01) {
        std::ofstream(name, std::ios::binary) << std::string(size, static_cast<char>(fill));
    }
    // Runs the program with `keys`; the screens after the start-up output.
    std::vector<std::string> run(const std::string& keys, std::vector<std::string> args = {},
                                 int* code = nullptr) {
        // The unsigned loop variable keeps a byte such as 80H at 128; a signed char would make it
        // -128.
        for (unsigned char k : keys) console.keys.push_back(k);
        Program program(console, port, clock);
        // Stays -1 if the program returns without throwing, so the check below fails in that case
        // as well.
        int exit_code = -1;
        try {
            program.start_up();
            program.run(args);
        } catch (const ProgramExit& exit) {
            exit_code = exit.code;
        }
        EXPECT_EQ(exit_code, 0);
        if (code) *code = exit_code;
        auto screens = test::split_screens(console.screen);
        screens.erase(screens.begin());  // "CO =..." and the load report
        return screens;
    }
};

TEST_F(MenuFixture, FirstStatusScreenWithoutAndWithT0Rom) {
    auto screens = run("");
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], status_screen(chip51, no_file));
    EXPECT_NE(console.screen.find("Cannot open file << t0.rom >> !\n"), std::string::npos);

    // The console collects text across runs; clearing it keeps the first run's screens out of the
    // second count.
    console.screen.clear();
    make_file("t0.rom", 4096, 0x01);
    screens = run("");
    ASSERT_EQ(screens.size(), 1u);
    // 4096 bytes of 01H add up to 4096 = 1000H. The load report shows that as SUMS, the status
    // screen as SUM0.
    EXPECT_EQ(screens[0], status_screen(chip51, "file name : t0.rom     file size : 4096  bytes ",
                                        "SUMS=0000H    SUM0=1000H"));
    EXPECT_NE(console.screen.find("File << t0.rom >> length=4096   =1000H  BYTES \nLoad file ok \nSUMS=1000H\n"),
              std::string::npos);
}

TEST_F(MenuFixture, TypeKeyCyclesTheDeviceAndRedrawsAtOnce) {
    const auto screens = run("ttt");
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[1], status_screen(chip52, no_file));
    EXPECT_EQ(screens[2], status_screen(chip55, no_file));
    EXPECT_EQ(screens[3], status_screen(chip51, no_file));
}

TEST_F(MenuFixture, EmulationKeyReleasesTheChipAndTakesItBack) {
    const auto screens = run("xx");
    ASSERT_EQ(screens.size(), 3u);
    // Releasing the chip prints its message behind the prompt before the next screen begins, so it
    // belongs to screen 0.
    EXPECT_EQ(screens[0], status_screen(chip51, no_file) + "Reset ......\n");
    EXPECT_EQ(screens[1], status_screen(chip51, no_file, "SUMS=0000H    SUM0=0000H", true));
    EXPECT_EQ(screens[2], status_screen(chip51, no_file));
    const auto d = test::decode(port.events);
    // The mask keeps bits 7, 6 and 4; a select value of 45H gives 40H, so of these bit 6 alone is
    // set.
    EXPECT_EQ(d.select & 0xD0, 0x40) << "programming state: reset 1, run 0, read 0";
}

TEST_F(MenuFixture, ChipKeysEndEmulationFirst) {
    const auto screens = run("xg ");
    // Start, emulating, sign read, and the menu after the space ended the wait; the last one shows
    // that emulation is off.
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[2].rfind("Read (30H)=1EH", 0), 0u);
    EXPECT_EQ(screens[3], status_screen(chip51, no_file));
}

TEST_F(MenuFixture, HelpKeyShowsTheDeviceHelpAndWaits) {
    const auto screens = run("hq");
    ASSERT_EQ(screens.size(), 3u);
    const std::string& help = screens[1];
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 17);
    EXPECT_EQ(help.rfind("89c51 :  4k  0000H--0FFFH\n", 0), 0u);
    EXPECT_NE(help.find("\n-------------------------------------\nhelp         : KARVO ? \n"),
              std::string::npos);
    EXPECT_EQ(screens[2], status_screen(chip51, no_file));
}

TEST_F(MenuFixture, KeysThatWaitTakeOneMoreKeyWhichIsNotDispatched) {
    // b waits; the ESC that ends the wait does not end the program; "t" then
    // changes the device, proving the wait is over.
    const auto screens = run("b\x1bt");
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[1], "Read 4096 bytes and check blank ....\nBLANK check ok.....\n");
    EXPECT_EQ(screens[3], status_screen(chip52, no_file));
}

TEST_F(MenuFixture, UnknownKeysRedrawAndExtendedKeysCountAsTwo) {
    // "G" (upper case) and 0x80 are outside the table; 0x00 0x52 is Insert,
    // which acts as R after the zero byte's redraw.
    const auto screens = run(std::string("G\x80", 2) + std::string("\x00\x52", 2) + "q");
    // Start screen, one redraw each for G, 80H and the zero byte, the read page, and the menu
    // after q. The explicit lengths above keep the zero byte in the string.
    ASSERT_EQ(screens.size(), 6u);
    EXPECT_EQ(screens[1], status_screen(chip51, no_file));
    EXPECT_EQ(screens[2], status_screen(chip51, no_file));
    EXPECT_EQ(screens[3], status_screen(chip51, no_file));
    EXPECT_EQ(screens[4].rfind("Read 4096 bytes ....\nPlease wait ........\n", 0), 0u);
    // The read also changes the file size shown, from 0 to the 4096 bytes read.
    EXPECT_NE(screens[5].find("file size : 4096  bytes"), std::string::npos);
}

TEST_F(MenuFixture, DirectoryKeyRunsTheShellAndWaits) {
    const auto screens = run("oq");
    EXPECT_EQ(console.commands, std::vector<std::string>{"dir *.tsk"});
    ASSERT_EQ(screens.size(), 3u);
    // The fake console records the command and puts no output of it on the screen, so the page is
    // empty.
    EXPECT_EQ(screens[1], "");
}

TEST_F(MenuFixture, StatusScreenFitsAnEightyByTwentyFiveTerminal) {
    make_file("abcdefghijklmno.rom", 30000, 0xFF);  // 19 characters, capped to 24998
    console.screen.clear();
    auto screens = run("tt", {"abcdefghijklmno.rom"});
    // The banner and load report of the command-line start, then three menus.
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[0].rfind(banner + "File << abcdefghijklmno.rom >> length=24998   =61A6H", 0), 0u);
    EXPECT_NE(screens[3].find(chip55), std::string::npos);
    EXPECT_NE(screens[3].find("file name : abcdefghijklmno.rom     file size : 24998  bytes "),
              std::string::npos);
    test::ScreenModel model;
    model.feed(test::FakeConsole::clear + screens[3]);
    EXPECT_EQ(model.wraps, 0);
    EXPECT_EQ(model.scrolls, 0);
    // Rows and columns count from 1: the screen has 22 newlines, so the prompt is in row 23, and
    // its 9 characters leave the cursor in column 10.
    EXPECT_EQ(model.cursor_row(), 23);
    EXPECT_EQ(model.row(23), "Select ?");
    EXPECT_EQ(model.cursor_column(), 10);
}

}  // namespace
}  // namespace karvo
