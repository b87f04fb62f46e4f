// The built program's screens, whole and byte for byte: first with the keys
// on standard input (every byte one key, output split at each clear), then
// in a real 80x25 terminal (tmux) typed at as a user types.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/run_karvo.h"
#include "support/screen_model.h"
#include "support/screens.h"
#include "support/tmux_session.h"

namespace karvo {
namespace {

using Rows = std::vector<std::string>;

// ---- what the screens must show ----------------------------------------

const Rows banner = {
    "-------------------------------------------------",
    "KARVO (89C51/C52/C55) V1.1  86.12.25",
    "(C) 1986-2026 The KARVO developers. Free software.",
    "Home and manual: docs/ in the KARVO source tree",
    "-------------------------------------------------",
};

const Rows usage = {
    "help         : KARVO ? ",
    "direct EMU   : KARVO test.rom d ",
    "Select 89c51 : KARVO test.rom d 1   --> 4096  BYTES ",
    "Select 89c52 : KARVO test.rom d 2   --> 8192  BYTES ",
    "Select 89c55 : KARVO test.rom d 5   --> 20480 BYTES ",
};

const Rows chip_help = {
    "89c51 :  4k  0000H--0FFFH",
    "89c52 :  8k  0000H--1FFFH",
    "89c55 : 20k  0000H--4FFFH",
    "",
    "89c51    30h:1eh --> ATMEL  ",
    "         31h:51h --> 89c51  ",
    "",
    "89c52    30h:1eh --> ATMEL    89c55  30h:1eh --> ATMEL  ",
    "         31h:52h --> 89c52           31h:55h --> 89c55  ",
    "         32h:ffh --> 12v             32h:ffh --> 12v    ",
    "         32h:05h --> 5v              32h:05h --> 5v     ",
    "-------------------------------------",
};

const char* const chip_lines[] = {
    "Chip  NO : 89C51            SIZE : 4096 BYTES ",
    "Chip  NO : 89C52            SIZE : 8192 BYTES ",
    "Chip  NO : 89C55            SIZE : 20480 BYTES ",
};

const Rows menu_keys = {
    " t --> Type set         g --> Read sign ",
    " b --> Blank check      e --> Erase Chip ",
    " R --> Read CHIP all    r --> Read CHIP x bytes to buffer",
    " p --> Program x bytes ",
    " 1 2 3 --> lock bit     h --> Help    ",
    " o --> Dir *.tsk        d --> DUMP buffer data ",
    " s --> Save code        l --> Load code",
    " x --> Emulate/No Emulate     ESC  --> exit",
};

const char* const rule44 = "--------------------------------------------";
const char* const prompt = "Select ? ";

struct Status {
    int chip = 0;  // 89C51, 89C52, 89C55
    std::string file = "t0.rom";
    unsigned size = 0;
    std::string sums = "0000", sum0 = "0000";
    bool emulating = false;
};

// The status screen: 23 rows, the last the prompt with the cursor behind it.
Rows status_rows(const Status& s) {
    Rows rows = banner;
    rows.push_back("quick EMU  : KARVO T.TSK D ");
    rows.push_back("Printer port1 I/O =378H 379H 37AH");  // the simulated board's base
    rows.push_back("Program voltage : 12V   ");
    rows.push_back(chip_lines[s.chip]);
    rows.push_back("file name : " + s.file + "     file size : " + std::to_string(s.size) + "  bytes ");
    rows.push_back("file check sum : SUMS=" + s.sums + "H    SUM0=" + s.sum0 + "H");
    rows.push_back(rule44);
    rows.push_back(s.emulating ? "EMULATING .................................."
                               : "NO EMULATING ...............................");
    rows.push_back(rule44);
    rows.insert(rows.end(), menu_keys.begin(), menu_keys.end());
    rows.push_back(prompt);
    return rows;
}

// The image that the dump tests load: byte k of the file is k mod 251, so
// that no two pages look alike. 24998 bytes, the most a load takes.
constexpr unsigned image_size = 24998;
constexpr unsigned buffer_size = 25000;
constexpr const char* image_sum = "905F";       // its byte sum
constexpr const char* image_size_hex = "61a6";  // as the dump's head shows it

std::string pattern_image() {
    std::string bytes(image_size, '\0');
    for (unsigned k = 0; k < image_size; ++k) bytes[k] = static_cast<char>(k % 251);
    return bytes;
}

// The code buffer after loading that image: the load also stores the
// end-of-file value FFH behind the last byte; the rest is the zero fill.
unsigned buffer_byte(unsigned k) { return k < image_size ? k % 251 : k == image_size ? 0xFF : 0x00; }

std::string hex(unsigned value, int digits) {
    std::string text(static_cast<std::size_t>(digits), '0');
    for (std::size_t i = text.size(); i-- > 0; value >>= 4) text[i] = "0123456789ABCDEF"[value & 0xF];
    return text;
}

// One dump page of the loaded image at `start` (a start the viewer has
// already bounded): 23 rows, the cursor then waits on row 24.
Rows dump_rows(unsigned start, const std::string& file = "t0.rom") {
    Rows rows = {"", "", " HEX for FILENAME : " + file + "     SIZE :  " + image_size_hex + "h"};
    for (unsigned line = start; line < start + 256; line += 16) {
        std::string text = hex(line, 6) + " ";
        std::string shown;
        for (unsigned k = line; k < line + 16; ++k) {
            const unsigned b = buffer_byte(k);
            text += hex(b, 2) + " ";
            shown += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
        }
        rows.push_back(text + shown);
    }
    for (const char* key_line :
         {"", " s       to enter start address", " up down to continue  ...... ", " ESC     to exit"})
        rows.push_back(key_line);
    return rows;
}

// Dump lines written out in full, to hold the builder above to the layout:
// printable bytes shown as themselves, 7FH and the bytes behind the image
// as dots.
const char* const dump_line_20 = "000020 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 2E 2F  !\"#$%&'()*+,-./";
const char* const dump_line_70 = "000070 70 71 72 73 74 75 76 77 78 79 7A 7B 7C 7D 7E 7F pqrstuvwxyz{|}~.";
const char* const dump_last_line = "006198 87 88 89 8A 8B 8C 8D 8E 8F 90 91 92 93 94 FF 00 ................";

// Rows as output: each row ends with a line end.
std::string lines(const Rows& rows) {
    std::string text;
    for (const auto& row : rows) text += row + "\n";
    return text;
}

// A screen that ends with a prompt: no line end after the last row.
std::string prompted(const Rows& rows) {
    std::string text = lines(rows);
    text.pop_back();
    return text;
}

const std::string startup_without_image = "Cannot open file << t0.rom >> !\n";
const std::string startup_with_image =
    "File << t0.rom >> length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=905FH\n";

std::string rtrim(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// ---- keys on standard input ----------------------------------------------

struct ScriptedScreens : ::testing::Test {
    test::TempFolder folder;

    void make_image(const std::string& name) const {
        std::ofstream(folder / name, std::ios::binary) << pattern_image();
    }

    // Runs karvo on the simulated board with `keys`. What comes before the
    // first clear must be the calibration line and then `startup_tail`; the
    // screens after it are returned, and the whole output in `output`.
    std::vector<std::string> run(const std::string& keys, const std::vector<std::string>& arguments,
                                 const std::string& startup_tail, int exit_code = 0,
                                 std::string* output = nullptr) const {
        std::vector<std::string> args = {"--port", "sim,clock=virtual"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const auto r = test::run_karvo(args, keys, folder.path, {}, std::chrono::seconds(20));
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, exit_code) << r.err;
        EXPECT_EQ(r.err, "");
        if (output) *output = r.out;
        auto screens = test::split_screens(r.out);
        EXPECT_GE(screens.size(), 2u) << "no clear screen in: " << r.out;
        // "CO =" and the calibrated unit in decimal, on a line of its own.
        const std::string& before = screens[0];
        const std::size_t digits_end = before.find_first_not_of("0123456789", 4);
        EXPECT_TRUE(before.rfind("CO =", 0) == 0 && digits_end > 4 && digits_end != std::string::npos &&
                    before[digits_end] == '\n')
            << "start-up output: " << before;
        if (digits_end != std::string::npos) {
            EXPECT_EQ(before.substr(digits_end + 1), startup_tail);
        }
        screens.erase(screens.begin());
        return screens;
    }
};

TEST_F(ScriptedScreens, FirstStatusScreenWithoutAndWithT0Rom) {
    // End of input reads as ESC, which ends the program.
    auto screens = run("", {}, startup_without_image);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0], prompted(status_rows({})));

    make_image("t0.rom");
    screens = run("\x1b", {}, startup_with_image);
    ASSERT_EQ(screens.size(), 1u);
    Status loaded;
    loaded.size = image_size;
    loaded.sum0 = image_sum;
    EXPECT_EQ(screens[0], prompted(status_rows(loaded)));
}

TEST_F(ScriptedScreens, TypeKeyThreeTimesCyclesBackToThe89C51) {
    const auto screens = run("ttt\x1b", {}, startup_without_image);
    ASSERT_EQ(screens.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        Status s;
        s.chip = i % 3;
        EXPECT_EQ(screens[static_cast<std::size_t>(i)], prompted(status_rows(s))) << "screen " << i;
    }
}

TEST_F(ScriptedScreens, EmulationKeyTwiceShowsResetBehindThePromptAndBothStates) {
    const auto screens = run("xx", {}, startup_without_image);
    ASSERT_EQ(screens.size(), 3u);
    EXPECT_EQ(screens[0], prompted(status_rows({})) + "Reset ......\n");
    Status running;
    running.emulating = true;
    EXPECT_EQ(screens[1], prompted(status_rows(running)));
    EXPECT_EQ(screens[2], prompted(status_rows({})));
}

TEST_F(ScriptedScreens, HelpKeyShowsTheDeviceHelpAndTheNextKeyOnlyEndsTheWait) {
    const auto screens = run("ht\x1b", {}, startup_without_image);
    ASSERT_EQ(screens.size(), 3u);
    Rows help = chip_help;
    help.insert(help.end(), usage.begin(), usage.end());
    ASSERT_EQ(help.size(), 17u);
    EXPECT_EQ(screens[1], lines(help));
    // The "t" that ended the wait did not change the device.
    EXPECT_EQ(screens[2], prompted(status_rows({})));
}

TEST_F(ScriptedScreens, QuestionMarkAloneShowsTheUsageScreenRingsAndGivesOne) {
    // Off a Linux console the tone is the terminal's bell.
    Rows usage_screen = banner;
    usage_screen.insert(usage_screen.end(), usage.begin(), usage.end());
    for (const char* argument : {"?", "?x"}) {
        const auto screens = run("", {argument}, "", 1);
        ASSERT_EQ(screens.size(), 1u) << argument;
        EXPECT_EQ(screens[0], lines(usage_screen) + "\a") << argument;
    }
}

TEST_F(ScriptedScreens, DumpViewerPagesToTheEndAndJumpsToTypedStarts) {
    make_image("t0.rom");
    constexpr unsigned last_start = buffer_size - 256;  // 24744
    // 96 forward keys reach 24576, one more the last page, one more redraws it.
    constexpr int forward_keys = 98;
    std::string keys = "d";
    for (int i = 0; i < forward_keys; ++i) keys += (i % 2 ? 'P' : ' ');
    keys += "s7000\ns10\n\x1b\x1b";
    const auto screens = run(keys, {}, startup_with_image);
    // The status screen, the menu's clear before the viewer's own, the
    // pages, the two typed starts and the status screen again.
    ASSERT_EQ(screens.size(), 2u + (forward_keys + 1) + 2 + 1);
    const auto page = [&](unsigned i) -> const std::string& { return screens[2 + i]; };

    Status loaded;
    loaded.size = image_size;
    loaded.sum0 = image_sum;
    EXPECT_EQ(screens[0], prompted(status_rows(loaded)));
    EXPECT_EQ(screens[1], "");
    for (unsigned i = 0; i <= forward_keys; ++i) {
        const unsigned start = std::min(256 * i, last_start);
        std::string expected = lines(dump_rows(start));
        if (i == forward_keys)
            expected += "\nPLease input the start address XXXXh 7000\nstart address : 7000h\n";
        ASSERT_EQ(page(i), expected) << "page " << i << " at " << start;
    }
    EXPECT_EQ(page(96), lines(dump_rows(24576)));
    EXPECT_EQ(page(forward_keys + 1), lines(dump_rows(last_start)) +
                                          "\nPLease input the start address XXXXh 10\n"
                                          "start address :   10h\n");
    const Rows at_10 = dump_rows(0x10);
    EXPECT_EQ(page(forward_keys + 2), lines(at_10));
    EXPECT_EQ(at_10[3].substr(0, 7), "000010 ");
    EXPECT_EQ(at_10[18].substr(0, 7), "000100 ");
    EXPECT_EQ(page(forward_keys + 3), prompted(status_rows(loaded)));

    // The builder agrees with lines written out by hand.
    EXPECT_NE(page(0).find(std::string("\n") + dump_line_20 + "\n"), std::string::npos);
    EXPECT_NE(page(0).find(std::string("\n") + dump_line_70 + "\n"), std::string::npos);
    EXPECT_NE(page(forward_keys - 1).find(std::string("\n") + dump_last_line + "\n\n s       to"),
              std::string::npos);
}

// The longest name a file may have and the largest image a load takes, on
// the device with the widest size: the screen must still fit 80x25.
const std::string longest_name = "abcdefghijklmno.rom";  // 19 characters

Status widest_status() {
    Status s;
    s.chip = 2;
    s.file = longest_name;
    s.size = image_size;
    s.sum0 = image_sum;
    return s;
}

TEST_F(ScriptedScreens, WidestStatusScreenFitsAnEightyByTwentyFiveTerminal) {
    make_image(longest_name);
    std::string output;
    const auto screens = run("tt\x1b", {longest_name}, "", 0, &output);
    ASSERT_EQ(screens.size(), 4u);
    EXPECT_EQ(screens[0], lines(banner) + "File << " + longest_name +
                              " >> length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=905FH\n");
    const Rows expected = status_rows(widest_status());
    EXPECT_EQ(screens[3], prompted(expected));

    test::ScreenModel model;
    model.feed(output);
    EXPECT_EQ(model.wraps, 0);
    EXPECT_EQ(model.scrolls, 0);
    for (int r = 1; r <= 23; ++r)
        EXPECT_EQ(model.row(r), rtrim(expected[static_cast<std::size_t>(r - 1)])) << "row " << r;
    EXPECT_EQ(model.row(24), "");
    EXPECT_EQ(model.row(25), "");
    EXPECT_EQ(model.cursor_row(), 23);
    EXPECT_EQ(model.cursor_column(), 10);
}

// ---- a real terminal -------------------------------------------------------

std::string karvo_command(const std::string& arguments = "") {
    return test::shell_quote(KARVO_BINARY) + " --port sim,clock=virtual" +
           (arguments.empty() ? "" : " " + arguments);
}

struct InTerminal : ::testing::Test {
    test::TempFolder folder;

    void SetUp() override {
        if (!test::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    }

    void make_image(const std::string& name) const {
        std::ofstream(folder / name, std::ios::binary) << pattern_image();
    }

    // Waits until the pane shows exactly `rows` from the top, blank below.
    static ::testing::AssertionResult shows(const test::TmuxSession& tmux, Rows rows) {
        rows.resize(test::TmuxSession::rows);
        Rows last;
        if (tmux.wait_for([&](const Rows& screen) { return screen == rows; }, &last))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the pane shows\n"
                                             << test::show(last) << "instead of\n"
                                             << test::show(rows);
    }

    // The status screen in place, the cursor right behind "Select ? ".
    static void expect_status(const test::TmuxSession& tmux, const Status& s) {
        ASSERT_TRUE(shows(tmux, status_rows(s)));
        EXPECT_EQ(tmux.cursor(), std::make_pair(9, 22));
    }
};

TEST_F(InTerminal, StatusScreenAsTheUserSeesItAndTheTypeKey) {
    test::TmuxSession tmux(folder.path, karvo_command());
    ASSERT_TRUE(tmux.started());
    EXPECT_EQ(tmux.format("#{pane_width}x#{pane_height}"), "80x25");
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, {}));
    for (int chip : {1, 2, 0}) {
        tmux.type("t");
        Status s;
        s.chip = chip;
        ASSERT_NO_FATAL_FAILURE(expect_status(tmux, s));
    }
}

TEST_F(InTerminal, InsertKeyActsAsReadAll) {
    test::TmuxSession tmux(folder.path, karvo_command());
    ASSERT_TRUE(tmux.started());
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, {}));
    tmux.keys("IC");  // ESC [ 2 ~: the zero byte, then scan code 52H, "R"
    ASSERT_TRUE(shows(tmux, {"Read 4096 bytes ....", "Please wait ........",
                             "Read back SUMS=F000H    SUM0=0000H"}));
    tmux.type("q");  // ends the wait
    Status read_back;
    read_back.size = 4096;
    read_back.sums = "F000";  // a blank 89C51
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, read_back));
}

TEST_F(InTerminal, DumpViewerPagedWithTheArrowsAndLeftWithEscape) {
    make_image("t0.rom");
    test::TmuxSession tmux(folder.path, karvo_command());
    ASSERT_TRUE(tmux.started());
    Status loaded;
    loaded.size = image_size;
    loaded.sum0 = image_sum;
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, loaded));

    tmux.type("d");
    ASSERT_TRUE(shows(tmux, dump_rows(0)));
    EXPECT_EQ(tmux.cursor(), std::make_pair(0, 23));
    tmux.keys("Down");
    ASSERT_TRUE(shows(tmux, dump_rows(256)));
    tmux.keys("Down");
    ASSERT_TRUE(shows(tmux, dump_rows(512)));
    tmux.keys("Up");
    ASSERT_TRUE(shows(tmux, dump_rows(256)));
    tmux.keys("Escape");  // ESC alone, no sequence after it
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, loaded));
}

TEST_F(InTerminal, EscapeAtTheMenuEndsTheProgramWithTheTerminalBackInItsMode) {
    // The shell notes the exit code and the terminal's modes once karvo has
    // ended; the modes file appears whole, by a rename.
    const std::string after = "; echo $? > code.txt; stty -a > modes.tmp; mv modes.tmp modes.txt";
    test::TmuxSession tmux(folder.path, "sh -c " + test::shell_quote(karvo_command() + after));
    ASSERT_TRUE(tmux.started());
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, {}));

    const auto words = [](const std::string& stty) {
        std::string spaced = stty;
        for (char& c : spaced)
            if (c == ';') c = ' ';
        std::vector<std::string> list;
        std::istringstream in(spaced);
        for (std::string w; in >> w;) list.push_back(w);
        return list;
    };
    const auto has = [](const std::vector<std::string>& list, const char* word) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    // While the menu waits, the terminal is in key mode.
    const std::string tty = tmux.format("#{pane_tty}");
    const auto key_mode = words(test::shell_output("stty -a -F " + test::shell_quote(tty)));
    EXPECT_TRUE(has(key_mode, "-icanon")) << tty;
    EXPECT_TRUE(has(key_mode, "-echo")) << tty;

    tmux.keys("Escape");
    const auto modes_file = folder / "modes.txt";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(modes_file) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(modes_file)) << test::show(tmux.screen());
    EXPECT_EQ(test::read_whole(folder / "code.txt"), "0\n");
    const auto normal = words(test::read_whole(modes_file));
    EXPECT_TRUE(has(normal, "icanon"));
    EXPECT_TRUE(has(normal, "echo"));
    // The status screen stays on display (tmux's notice of the ended pane
    // may have scrolled it up by a row or two).
    const Rows screen = tmux.screen(), expected = status_rows({});
    const auto at = std::find(screen.begin(), screen.end(), prompt);
    ASSERT_NE(at, screen.end()) << test::show(screen);
    const auto rows_above = std::min<std::ptrdiff_t>(at - screen.begin(), 22);
    EXPECT_GE(rows_above, 20) << test::show(screen);
    EXPECT_TRUE(std::equal(at - rows_above, at + 1, expected.end() - 1 - rows_above))
        << test::show(screen);
}

TEST_F(InTerminal, WidestStatusScreenStaysInPlace) {
    make_image(longest_name);
    test::TmuxSession tmux(folder.path, karvo_command(longest_name));
    ASSERT_TRUE(tmux.started());
    Status first = widest_status();
    first.chip = 0;
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, first));
    tmux.type("tt");
    ASSERT_NO_FATAL_FAILURE(expect_status(tmux, widest_status()));
}

}  // namespace
}  // namespace karvo
