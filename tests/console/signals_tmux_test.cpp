// The built program in a real terminal (tmux) when things around it go
// wrong or stay quiet: a termination signal at the menu, while the chip is
// programmed and while a file name is typed; a terminal smaller than the
// screens and one resized under the menu; and the CPU it takes while it
// waits for a key.
//
// The pane's shell notes the terminal's mode (stty -g) before karvo starts
// and after it has ended, and wait_status tells a death by signal N apart
// from an exit with code 128+N, which a shell cannot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_karvo.h"
#include "support/tmux_session.h"

namespace karvo {
namespace {

using Rows = std::vector<std::string>;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string prompt = "Select ? ";
const std::string name_prompt = "Please input file name ? ";
const Rows dump_key_lines = {" s       to enter start address", " up down to continue  ...... ",
                             " ESC     to exit"};

// Generous: the waits poll and end as soon as the screen or file is there;
// the limit only matters when something is wrong.
constexpr milliseconds screen_limit = seconds(30);
constexpr milliseconds file_limit = seconds(30);

// The whole of an 89C55, the image the programming cases write.
constexpr unsigned c55_size = 20480;

bool has_row(const Rows& screen, const std::string& row) {
    return std::find(screen.begin(), screen.end(), row) != screen.end();
}

bool row_contains(const Rows& screen, const std::string& text) {
    return std::any_of(screen.begin(), screen.end(),
                       [&](const std::string& row) { return row.find(text) != std::string::npos; });
}

std::string karvo_arguments(const std::string& sim_options, const std::string& rest = "") {
    return "--port sim," + sim_options + (rest.empty() ? "" : " " + rest);
}

// The pane's command. Ctrl-C reaches the shell as well (it is in the same
// foreground group), so the shell traps it and lives on to note the mode;
// a trapped signal is back at its default action in the programs it runs.
// At the end the shell reads one line typed at the terminal as it is then.
std::string pane_command(const std::string& arguments) {
    const std::string script =
        "trap : INT; "
        "stty -g > before.part && mv before.part before.txt; " +
        test::shell_quote(KARVO_WAIT_STATUS) + " pid.txt status.txt " + test::shell_quote(KARVO_BINARY) +
        " " + arguments +
        "; stty -g > after.part && mv after.part after.txt; "
        "IFS= read -r line; printf '%s\\n' \"$line\" > line.part && mv line.part line.txt";
    return "sh -c " + test::shell_quote(script);
}

struct KarvoInPane : ::testing::Test {
    test::TempFolder folder;

    void SetUp() override {
        if (!test::tmux_installed()) GTEST_SKIP() << "tmux is not installed";
    }

    // A file the pane's shell writes whole (by a rename); empty when it has
    // not come within the limit.
    std::optional<std::string> wait_file(const std::string& name) const {
        const auto path = folder / name;
        const auto deadline = std::chrono::steady_clock::now() + file_limit;
        while (!std::filesystem::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
            std::this_thread::sleep_for(milliseconds(10));
        }
        return test::read_whole(path);
    }

    // karvo's process id, as wait_status noted it.
    pid_t karvo_pid() const {
        const auto text = wait_file("pid.txt");
        return text ? static_cast<pid_t>(std::stol(*text)) : -1;
    }

    static ::testing::AssertionResult shows(const test::TmuxSession& tmux,
                                            const std::function<bool(const Rows&)>& done,
                                            const char* what) {
        Rows last;
        if (tmux.wait_for(done, &last, screen_limit)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "waiting for " << what << ", the pane shows\n"
                                             << test::show(last);
    }

    // The menu waits for a key: the prompt on the cursor's row, the cursor
    // right behind it.
    static ::testing::AssertionResult at_menu(const test::TmuxSession& tmux) {
        return shows(
            tmux,
            [&](const Rows& screen) {
                const auto [x, y] = tmux.cursor();
                return y >= 0 && static_cast<std::size_t>(y) < screen.size() &&
                       screen[static_cast<std::size_t>(y)] == prompt &&
                       x == static_cast<int>(prompt.size());
            },
            "the menu prompt");
    }

    // The output as written, wrapped rows joined and the rows scrolled off
    // the top kept, so that it reads the same at any size.
    static Rows logical_lines(const test::TmuxSession& tmux) {
        std::string text;
        tmux.run("capture-pane -p -J -S -", &text);
        Rows lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    // The dump viewer waits for a key: its key lines last, the cursor at
    // the start of the row below them.
    static ::testing::AssertionResult at_dump_page(const test::TmuxSession& tmux) {
        return shows(
            tmux,
            [&](const Rows&) {
                const Rows lines = logical_lines(tmux);
                return tmux.cursor().first == 0 && lines.size() >= dump_key_lines.size() &&
                       std::equal(dump_key_lines.begin(), dump_key_lines.end(),
                                  lines.end() - static_cast<std::ptrdiff_t>(dump_key_lines.size()));
            },
            "the dump page's key lines");
    }

    // Some line of the output (wrapped rows joined) holds `text`.
    static ::testing::AssertionResult wrote(const test::TmuxSession& tmux, const std::string& text) {
        return shows(
            tmux, [&](const Rows&) { return row_contains(logical_lines(tmux), text); },
            ("\"" + text + "\"").c_str());
    }

    void make_image(const std::string& name, unsigned size) const {
        std::string bytes(size, '\0');
        for (unsigned k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 7 + 3) % 256);
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
};

// ---- termination signals ---------------------------------------------------

// karvo's --trace going into a FIFO that the test reads. The virtual clock
// makes programming take no real time; what holds karvo in the middle of it
// is the pipe: when the test stops reading, the pipe fills and karvo stops
// at its next port access, with the screen as it was, until the test reads
// again. The test holds the FIFO open for writing as well, so it is never at
// its end, and karvo's open of it never waits for a reader.
class TracePipe {
public:
    static constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

    explicit TracePipe(const std::filesystem::path& path) {
        if (mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
        if (fd_ >= 0) reader_ = std::thread([this] { read_on(); });
    }
    ~TracePipe() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    TracePipe(const TracePipe&) = delete;
    TracePipe& operator=(const TracePipe&) = delete;

    bool opened() const { return fd_ >= 0; }

    // From now on the reader takes `bytes` more, then stops; unlimited lets
    // karvo run freely.
    void allow(std::size_t bytes) { allowance_ = bytes; }
    // Waits until the allowance has been read; false if the trace stopped
    // coming before that.
    bool taken() const {
        return taken_or([] { return false; });
    }
    // The same, or until `ended` says no more trace will come.
    bool taken_or(const std::function<bool()>& ended) const {
        const auto deadline = std::chrono::steady_clock::now() + screen_limit;
        while (allowance_ != 0) {
            if (ended() || std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }

private:
    void read_on() {
        char chunk[65536];
        while (!stop_) {
            const std::size_t may = allowance_;
            if (may == 0) {
                std::this_thread::sleep_for(milliseconds(1));
                continue;
            }
            pollfd in{fd_, POLLIN, 0};
            if (poll(&in, 1, 20) <= 0) continue;
            const ssize_t n = ::read(fd_, chunk, std::min(sizeof chunk, may));
            if (n > 0 && may != unlimited) allowance_ -= static_cast<std::size_t>(n);
        }
    }

    int fd_ = -1;
    std::atomic<std::size_t> allowance_{unlimited};
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

enum class Situation { menu, programming, line_prompt };

enum class Delivery {
    kill,           // kill() by pid, the terminal stays
    ctrl_c,         // Ctrl-C typed at the terminal: SIGINT
    terminal_gone,  // the terminal closed under it (tmux ends): SIGHUP
};

struct SignalCase {
    int signal;
    Situation situation;
    Delivery delivery;
};

std::string case_name(const SignalCase& c) {
    const std::string name = c.delivery == Delivery::ctrl_c          ? "CtrlC"
                             : c.delivery == Delivery::terminal_gone ? "TerminalClosed"
                             : c.signal == SIGINT                    ? "Sigint"
                             : c.signal == SIGTERM                   ? "Sigterm"
                                                                     : "Sighup";
    switch (c.situation) {
    case Situation::menu:
        return name + "AtTheMenu";
    case Situation::programming:
        return name + "WhileProgramming";
    case Situation::line_prompt:
        return name + "WhileAFileNameIsTyped";
    }
    return name;
}

// How ctest's list and a failure show the case.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << case_name(c); }

struct TerminationSignal : KarvoInPane, ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminationSignal, EndsKarvoByThatSignalWithTheTerminalInItsOriginalMode) {
    const SignalCase c = GetParam();
    std::string arguments = karvo_arguments("clock=virtual");
    std::optional<TracePipe> trace;
    if (c.situation == Situation::programming) {
        make_image("c55.rom", c55_size);
        trace.emplace(folder / "trace.fifo");
        ASSERT_TRUE(trace->opened()) << std::strerror(errno);
        arguments = karvo_arguments("clock=virtual,chip=89c55", "--trace trace.fifo c55.rom");
    }
    test::TmuxSession tmux(folder.path, pane_command(arguments));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(at_menu(tmux));
    const pid_t pid = karvo_pid();
    ASSERT_GT(pid, 0);

    switch (c.situation) {
    case Situation::menu:
        break;
    case Situation::programming:
        tmux.type("tt");  // 89C51, 89C52, 89C55
        ASSERT_TRUE(shows(
            tmux,
            [](const Rows& s) { return row_contains(s, "Chip  NO : 89C55") && row_contains(s, prompt); },
            "the 89C55 status screen"));
        // The erase and the blank check come first; the whole cycle traces
        // well over 10 MB. The trace is let through a megabyte at a time
        // (a few thousand byte writes at the most) until the progress line
        // shows while karvo stands still.
        trace->allow(0);
        tmux.type("p");
        for (int step = 0;; ++step) {
            ASSERT_LT(step, 100) << "no progress line; the pane shows\n" << test::show(tmux.screen());
            trace->allow(1 << 20);
            ASSERT_TRUE(trace->taken()) << "the trace stopped; the pane shows\n" << test::show(tmux.screen());
            Rows screen;
            const auto progress = [](const Rows& s) {
                return row_contains(s, "Programming 20480 BYTES code") && row_contains(s, "BYTE:");
            };
            if (tmux.wait_for(progress, &screen, milliseconds(200))) break;
        }
        break;
    case Situation::line_prompt:
        tmux.type("l");
        ASSERT_TRUE(shows(tmux, [](const Rows& s) { return has_row(s, "Load file ......." + name_prompt); },
                          "the file name prompt"));
        tmux.type("half");  // a name half typed
        ASSERT_TRUE(shows(
            tmux, [](const Rows& s) { return has_row(s, "Load file ......." + name_prompt + "half"); },
            "the typed part of the name"));
        break;
    }

    switch (c.delivery) {
    case Delivery::kill:
        ASSERT_EQ(kill(pid, c.signal), 0) << std::strerror(errno);
        break;
    case Delivery::ctrl_c:
        tmux.keys("C-c");
        break;
    case Delivery::terminal_gone:
        tmux.run("kill-server");
        break;
    }
    if (trace) {
        // karvo goes on only as far as the trace is read: a little at a
        // time, so that it is still programming when the signal reaches it,
        // however the signal travels, until it has ended.
        while (!std::filesystem::exists(folder / "status.txt")) {
            trace->allow(1 << 16);
            trace->taken_or([&] { return std::filesystem::exists(folder / "status.txt"); });
            std::this_thread::sleep_for(milliseconds(10));
        }
        trace->allow(TracePipe::unlimited);
    }
    if (c.delivery == Delivery::terminal_gone) {
        // No terminal is left to look at. karvo ends as by SIGHUP whether
        // its reads see the hangup first or the signal does (it comes from
        // the shell's end), never as if ESC had been typed.
        EXPECT_EQ(wait_file("status.txt").value_or("none"), "signal " + std::to_string(SIGHUP) + "\n");
        return;
    }

    const auto after = wait_file("after.txt");
    ASSERT_TRUE(after) << "karvo has not ended; the pane shows\n" << test::show(tmux.screen());
    EXPECT_EQ(wait_file("status.txt").value_or("none"), "signal " + std::to_string(c.signal) + "\n");
    const auto before = wait_file("before.txt");
    ASSERT_TRUE(before);
    ASSERT_EQ(*after, *before) << "stty -g before karvo and after it";
    if (c.situation == Situation::programming) {
        // It ended in the middle of the byte writes, not after them.
        EXPECT_FALSE(row_contains(tmux.screen(), "TIME elapse")) << test::show(tmux.screen());
    }

    // The terminal echoes a line typed at it and hands it to the shell.
    const std::string line = "typed after karvo";
    tmux.type(line);
    EXPECT_TRUE(shows(tmux, [&](const Rows& s) { return row_contains(s, line); }, "the line echoed"));
    tmux.keys("Enter");
    EXPECT_EQ(wait_file("line.txt").value_or("none"), line + "\n");
}

std::vector<SignalCase> signal_cases() {
    std::vector<SignalCase> cases;
    for (const Situation situation : {Situation::menu, Situation::programming, Situation::line_prompt}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            cases.push_back({signal, situation, Delivery::kill});
        cases.push_back({SIGINT, situation, Delivery::ctrl_c});
        cases.push_back({SIGHUP, situation, Delivery::terminal_gone});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(InTmux, TerminationSignal, ::testing::ValuesIn(signal_cases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return case_name(info.param);
                         });

// ---- small and resized terminals ------------------------------------------

struct TerminalSize {
    int width;
    int height;
};

struct SmallTerminal : KarvoInPane, ::testing::WithParamInterface<TerminalSize> {};

TEST_P(SmallTerminal, MenuDumpAndHelpWorkWhileTheWindowIsResizedAndEscapeEndsWithZero) {
    const TerminalSize size = GetParam();
    make_image("t0.rom", 24998);
    test::TmuxSession tmux(folder.path, pane_command(karvo_arguments("clock=virtual")), size.width,
                           size.height);
    ASSERT_TRUE(tmux.started());
    ASSERT_EQ(tmux.format("#{pane_width}x#{pane_height}"),
              std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(at_menu(tmux));

    tmux.type("d");
    ASSERT_TRUE(at_dump_page(tmux));
    tmux.keys("Down");  // the next page, drawn at this size: its last line
    ASSERT_TRUE(wrote(tmux, "0001F0 "));
    ASSERT_TRUE(at_dump_page(tmux));
    // Smaller still while the viewer waits, then back to the menu.
    ASSERT_TRUE(tmux.resize(std::max(size.width / 2, 10), std::max(size.height / 2, 3)));
    tmux.keys("Escape");
    ASSERT_TRUE(at_menu(tmux));

    tmux.type("h");
    ASSERT_TRUE(wrote(tmux, "Select 89c55 : KARVO test.rom d 5   --> 20480 BYTES"));  // the help
    tmux.type("q");  // ends the help's wait
    ASSERT_TRUE(at_menu(tmux));

    // Larger than 80x25 while the menu waits: the next status screen is
    // drawn whole from the top.
    ASSERT_TRUE(tmux.resize(100, 30));
    tmux.type("t");
    ASSERT_TRUE(shows(
        tmux,
        [](const Rows& s) {
            return s[0] == "-------------------------------------------------" &&
                   s[8].rfind("Chip  NO : 89C52", 0) == 0 && s[22] == prompt;
        },
        "the 89C52 status screen at 100x30"));

    tmux.keys("Escape");
    EXPECT_EQ(wait_file("status.txt").value_or("none"), "exit 0\n") << test::show(tmux.screen());
    const auto before = wait_file("before.txt"), after = wait_file("after.txt");
    ASSERT_TRUE(before && after);
    EXPECT_EQ(*after, *before);
}

void PrintTo(const TerminalSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }

std::string size_name(const ::testing::TestParamInfo<TerminalSize>& info) {
    return "From" + std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

INSTANTIATE_TEST_SUITE_P(InTmux, SmallTerminal, ::testing::Values(TerminalSize{40, 10}, TerminalSize{20, 5}),
                         size_name);

// ---- idle CPU ----------------------------------------------------------------

// utime + stime of a process, in clock ticks (fields 14 and 15 of
// /proc/PID/stat, counted after the command name's closing parenthesis,
// which may itself hold blanks).
std::optional<long long> cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // After ")": state is field 3, utime field 14, stime field 15.
    for (int number = 3; number <= 13; ++number) fields >> field;
    long long user = 0, system = 0;
    if (!(fields >> user >> system)) return std::nullopt;
    return user + system;
}

// The CPU the process takes over a stretch of waiting, as a share of the
// clock ticks that passed meanwhile. A loaded machine gives it less, never
// more, so the bound only gets easier to meet.
::testing::AssertionResult nearly_idle(pid_t pid, const char* where) {
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    const auto start = cpu_ticks(pid);
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(milliseconds(1500));
    const auto end = cpu_ticks(pid);
    const double passed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() *
                          static_cast<double>(ticks_per_second);
    if (!start || !end) return ::testing::AssertionFailure() << "no /proc/" << pid << "/stat";
    const long long used = *end - *start;
    if (static_cast<double>(used) < passed / 10) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << where << ": " << used << " CPU ticks used in " << passed
                                         << " ticks of waiting for a key";
}

TEST_F(KarvoInPane, WaitingForAKeyTakesAlmostNoCpuAtTheMenuInTheDumpAndAtTheNamePrompt) {
    make_image("t0.rom", 24998);
    test::TmuxSession tmux(folder.path, pane_command(karvo_arguments("clock=virtual")));
    ASSERT_TRUE(tmux.started());
    ASSERT_TRUE(at_menu(tmux));
    const pid_t pid = karvo_pid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(nearly_idle(pid, "at the menu"));

    tmux.type("d");
    ASSERT_TRUE(at_dump_page(tmux));
    EXPECT_TRUE(nearly_idle(pid, "in the dump viewer"));
    tmux.keys("Escape");
    ASSERT_TRUE(at_menu(tmux));

    tmux.type("l");
    ASSERT_TRUE(shows(
        tmux, [](const Rows& s) { return row_contains(s, name_prompt); }, "the file name prompt"));
    EXPECT_TRUE(nearly_idle(pid, "at the file name prompt"));
    tmux.type("t0.rom");
    tmux.keys("Enter");
    ASSERT_TRUE(shows(tmux, [](const Rows& s) { return row_contains(s, "Load file ok"); }, "the load"));
    tmux.type("q");  // ends the wait after the load
    ASSERT_TRUE(at_menu(tmux));
    tmux.keys("Escape");
    EXPECT_EQ(wait_file("status.txt").value_or("none"), "exit 0\n");
}

}  // namespace
}  // namespace karvo
