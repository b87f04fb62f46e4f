#include "platform/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/signals.h"

namespace karvo {
namespace {

// ---- helpers ---------------------------------------------------------------

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

struct Pipe {
    Fd read_end, write_end;
    Pipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
        read_end.reset(fds[0]);
        write_end.reset(fds[1]);
    }
};

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        ASSERT_GT(n, 0) << std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
}

// What has been written to `fd` so far (it must not be written to meanwhile).
std::string drain(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return text;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
}

// Reads from `fd` until `size` bytes have come (or two seconds passed).
std::string read_bytes(int fd, std::size_t size) {
    std::string text;
    char chunk[256];
    while (text.size() < size) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, size - text.size()));
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// A console reading a finished script from a pipe, writing to another.
struct Scripted {
    Pipe in, out;
    std::unique_ptr<TerminalConsole> console;

    explicit Scripted(const std::string& script, bool end_input = true) {
        write_all(in.write_end.get(), script);
        if (end_input) in.write_end.reset();
        console = std::make_unique<TerminalConsole>(in.read_end.get(), out.write_end.get());
    }
    std::string screen() { return drain(out.read_end.get()); }
};

struct Pty {
    Fd master, slave;
    termios original{};
    Pty() {
        int m = -1;
        int s = -1;
        if (openpty(&m, &s, nullptr, nullptr, nullptr) != 0) std::abort();
        master.reset(m);
        slave.reset(s);
        tcgetattr(s, &original);
    }
    termios now() const {
        termios t{};
        tcgetattr(slave.get(), &t);
        return t;
    }
};

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

bool in_key_mode(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO)) && (t.c_lflag & ISIG) && (t.c_oflag & OPOST) &&
           (t.c_oflag & ONLCR) && !(t.c_iflag & ICRNL) && t.c_cc[VMIN] == 1;
}

// ---- screen output ---------------------------------------------------------

TEST(TerminalConsoleOutput, WritesEscapeSequencesTextAndBell) {
    Scripted s("");
    s.console->clear_screen();
    s.console->goto_xy(1, 16);
    s.console->print("BYTE:%u|%4x|%04X", 51u, 0x10u, 0xABu);
    s.console->put_line(" ok");
    s.console->tone_on(1000);  // a pipe is no virtual console: the bell
    s.console->tone_off();
    EXPECT_EQ(s.screen(), "\x1b[H\x1b[2J\x1b[16;1HBYTE:51|  10|00AB ok\n\a");
}

// ---- keys from input that is not a terminal --------------------------------

TEST(TerminalConsoleLiteral, EveryByteIsOneKeyAndTheEndReadsAsEscape) {
    Scripted s(std::string("\x00\x48q\x1b[A", 6));
    std::vector<int> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(s.console->read_key());
    EXPECT_EQ(keys, (std::vector<int>{0, 72, 'q', 27, '[', 'A', 27, 27}));
    EXPECT_FALSE(s.console->key_pressed());
    EXPECT_EQ(s.screen(), "");  // no echo
}

TEST(TerminalConsoleLiteral, ScriptedBytesAreNeverAKeyPressedWhileBusy) {
    Scripted s("k", /*end_input=*/false);
    EXPECT_FALSE(s.console->key_pressed());
    write_all(s.in.write_end.get(), "z");
    EXPECT_FALSE(s.console->key_pressed());
    EXPECT_EQ(s.console->read_key(), 'k');
    s.in.write_end.reset();
    EXPECT_EQ(s.console->read_key(), 'z');
    EXPECT_FALSE(s.console->key_pressed());
    EXPECT_EQ(s.console->read_key(), key::escape);
}

TEST(TerminalConsoleLiteral, DevNullInputEndsEverything) {
    Fd null_in(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    Pipe out;
    TerminalConsole console(null_in.get(), out.write_end.get());
    EXPECT_FALSE(console.key_pressed());
    EXPECT_EQ(console.read_key(), key::escape);
    EXPECT_EQ(console.input_word(), "");
    EXPECT_EQ(console.input_hex4(), std::nullopt);
}

// ---- line input ------------------------------------------------------------

TEST(TerminalConsoleLine, WordSkipsEmptyLinesEndsAtBlankAndConsumesTheLine) {
    Scripted s("\n   \n \t name.rom  extra words\nX");
    EXPECT_EQ(s.console->input_word(), "name.rom");
    EXPECT_EQ(s.console->read_key(), 'X');
    EXPECT_EQ(s.screen(), "\n   \n \t name.rom  extra words\n");  // echoed as read
}

TEST(TerminalConsoleLine, CrLfIsOneLineEnd) {
    Scripted s("\r\n\r\n a.bin\r\nY\r\nlast\rZ");
    EXPECT_EQ(s.console->input_word(), "a.bin");
    EXPECT_EQ(s.console->read_key(), 'Y');  // not the LF of the CRLF
    EXPECT_EQ(s.console->read_key(), '\r');  // a key read takes CR and LF as keys
    EXPECT_EQ(s.console->read_key(), '\n');
    EXPECT_EQ(s.console->input_word(), "last");
    EXPECT_EQ(s.console->read_key(), 'Z');
}

TEST(TerminalConsoleLine, HexTakesUpToFourDigits) {
    struct Case {
        const char* script;
        std::vector<std::optional<std::uint16_t>> values;
    };
    const Case cases[] = {
        {"12345\n", {0x1234}},
        {"  fF\n", {0xFF}},
        {"7000\n", {0x7000}},
        {"1g\n", {0x1}},
        {"zz\n", {std::nullopt}},
        {"g1\n", {std::nullopt}},
        {"10 20\n30\n", {0x10, 0x30}},  // the rest of a line is not the next field
        {"\n\n  a\n", {0xA}},
        {"", {std::nullopt}},
        {"beef", {0xBEEF, std::nullopt}},  // last line without a line end
    };
    for (const Case& c : cases) {
        Scripted s(c.script);
        for (const auto& expected : c.values)
            EXPECT_EQ(s.console->input_hex4(), expected) << "script \"" << c.script << "\"";
    }
}

TEST(TerminalConsoleLine, EndOfInputGivesAnEmptyField) {
    Scripted s("abc");
    EXPECT_EQ(s.console->input_word(), "abc");
    EXPECT_EQ(s.console->input_word(), "");
    EXPECT_EQ(s.screen(), "abc\n");
    Scripted blanks("  \n\t\n  ");
    EXPECT_EQ(blanks.console->input_word(), "");
}

TEST(TerminalConsoleLine, OverlongLineIsCutAndItsRestConsumed) {
    Scripted s(std::string(10000, 'a') + "\nK");
    EXPECT_EQ(s.console->input_word(), std::string(4096, 'a'));
    EXPECT_EQ(s.console->read_key(), 'K');
}

// ---- shell -----------------------------------------------------------------

TEST(TerminalConsoleShell, CommandOutputLandsBetweenOursOnTheSameScreen) {
    Scripted s("");
    s.console->write("before ");
    s.console->run_shell_command("printf 'hi %s' \"$((6 * 7))\"; exit 3");
    s.console->write(" after");
    EXPECT_EQ(s.screen(), "before hi 42 after");
}

// ---- on a terminal ---------------------------------------------------------

TEST(TerminalConsoleTty, KeyModeWhileAliveOriginalModeAfterwardsAndAfterAnExit) {
    Pty pty;
    ASSERT_FALSE(in_key_mode(pty.original));
    {
        TerminalConsole console(pty.slave.get(), pty.slave.get());
        EXPECT_TRUE(in_key_mode(pty.now()));
    }
    EXPECT_TRUE(same_mode(pty.now(), pty.original));

    int code = -1;
    try {
        TerminalConsole console(pty.slave.get(), pty.slave.get());
        EXPECT_TRUE(in_key_mode(pty.now()));
        exit_program(1);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(same_mode(pty.now(), pty.original));
}

TEST(TerminalConsoleTty, DecodesKeysAndEditsTheLine) {
    Pty pty;
    TerminalConsole console(pty.slave.get(), pty.slave.get());
    EXPECT_FALSE(console.key_pressed());

    write_all(pty.master.get(), "\x1b[Ax\x1b[99~\x1bOP");
    EXPECT_TRUE(console.key_pressed());
    std::vector<int> keys;
    for (int i = 0; i < 5; ++i) keys.push_back(console.read_key());
    EXPECT_EQ(keys, (std::vector<int>{0, key::scan_up, 'x', 0, key::scan_f1}));
    EXPECT_FALSE(console.key_pressed());

    write_all(pty.master.get(), "\x1b");  // ESC alone: known by the pause after it
    EXPECT_EQ(console.read_key(), key::escape);

    // Backspace (DEL) erases on screen and in the line; an arrow and other
    // control keys stay out of it; the screen's "\n" returns to column 1.
    write_all(pty.master.get(), "ab\x7f" "c\x1b[D\x01" "d\r\n" "Q");
    EXPECT_EQ(console.input_word(), "acd");
    EXPECT_EQ(read_bytes(pty.master.get(), 9), "ab\b \bcd\r\n");
    EXPECT_EQ(drain(pty.master.get()), "");
    EXPECT_EQ(console.read_key(), 'Q');
}

TEST(TerminalConsoleTty, ShellCommandRunsInTheOriginalMode) {
    Pty pty;
    const auto file = std::filesystem::temp_directory_path() /
                      ("karvo-stty-" + std::to_string(::getpid()) + ".txt");
    {
        TerminalConsole console(pty.slave.get(), pty.slave.get());
        console.run_shell_command(("stty -a > '" + file.string() + "'").c_str());
        EXPECT_TRUE(in_key_mode(pty.now()));
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(file);
    std::vector<std::string> words;
    std::string word;
    while (text >> word) words.push_back(word);
    auto has = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    ASSERT_FALSE(words.empty());
    EXPECT_TRUE(has("icanon"));
    EXPECT_TRUE(has("echo"));
    EXPECT_FALSE(has("-icanon"));
}

// ---- signals, in a child process (the signal record lasts a process) -------

// Runs `child` in a forked process that ends within a few seconds in any
// case, its result the exit code.
pid_t spawn_child(const std::function<int()>& child) {
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(5);  // never left hanging
        _exit(child());
    }
    return pid;
}

// The child writes one byte once its console is set up.

bool wait_ready(int fd) {
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1 && ::read(fd, &c, 1) == 1;
}

TEST(TerminalConsoleSignals, CtrlCGivesTheTerminalBackAndEndsBySigint) {
    Pty pty;
    Pipe ready;
    const int slave = pty.slave.get();
    const int ready_fd = ready.write_end.get();
    const pid_t pid = spawn_child([&]() {
        // The pseudo-terminal becomes this process's terminal, so Ctrl-C
        // typed on it sends SIGINT here.
        setsid();
        if (ioctl(slave, TIOCSCTTY, 0) != 0) return 10;
        install_termination_handlers();
        int signal_number = 0;
        try {
            TerminalConsole console(slave, slave);
            if (::write(ready_fd, "R", 1) != 1) return 11;
            console.read_key();
            return 12;
        } catch (const ProgramExit& exit) {
            signal_number = exit.signal;
        }
        if (signal_number != 0) reraise_signal(signal_number);
        return 13;
    });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_ready(ready.read_end.get()));
    EXPECT_TRUE(in_key_mode(pty.now()));
    write_all(pty.master.get(), "\x03");  // Ctrl-C
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(same_mode(pty.now(), pty.original));
}

TEST(TerminalConsoleSignals, StoppedWithTheOriginalModeAndKeyModeAgainWhenContinued) {
    Pty pty;
    Pipe ready;
    const int slave = pty.slave.get();
    const int ready_fd = ready.write_end.get();
    const pid_t pid = spawn_child([&]() {
        // A group of its own whose parent is in the same session, so that a
        // stop request is not discarded as for an orphaned group.
        setpgid(0, 0);
        std::signal(SIGTSTP, SIG_DFL);
        TerminalConsole console(slave, slave);
        if (::write(ready_fd, "R", 1) != 1) return 11;
        const int k = console.read_key();
        termios t{};
        tcgetattr(slave, &t);
        return k == 'k' && in_key_mode(t) ? 0 : 12;
    });
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_ready(ready.read_end.get()));
    EXPECT_TRUE(in_key_mode(pty.now()));

    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
    EXPECT_TRUE(same_mode(pty.now(), pty.original));

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    write_all(pty.master.get(), "k");
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same_mode(pty.now(), pty.original));
}

TEST(TerminalConsoleSignals, AHungUpTerminalEndsTheProgramAsSighupDoes) {
    // The child is not in the terminal's session, so no SIGHUP comes: only
    // the reads see the hangup. Both a key read that is waiting when the
    // terminal goes and the key test of a busy loop after it has gone must
    // end the program as SIGHUP would, not read the end as ESC.
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "key read waiting" : "key test after the hangup");
        Pty pty;
        Pipe ready, go;
        const int slave = pty.slave.get();
        const pid_t pid = spawn_child([&]() {
            pty.master.reset();  // the parent's copy is the last
            ready.read_end.reset();
            go.write_end.reset();
            try {
                TerminalConsole console(slave, slave);
                if (::write(ready.write_end.get(), "R", 1) != 1) return 11;
                if (waiting) {
                    console.read_key();
                } else {
                    char c = 0;
                    if (::read(go.read_end.get(), &c, 1) != 0) return 12;  // the parent's end closed
                    console.key_pressed();
                }
                return 13;  // a key came, or none was pressed
            } catch (const ProgramExit& exit) {
                return exit.signal == SIGHUP && exit.code == 128 + SIGHUP ? 0 : 14;
            }
        });
        ASSERT_GT(pid, 0);
        ready.write_end.reset();
        go.read_end.reset();
        ASSERT_TRUE(wait_ready(ready.read_end.get()));
        pty.master.reset();  // the terminal hangs up
        go.write_end.reset();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

}  // namespace
}  // namespace karvo
