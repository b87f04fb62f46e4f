/*
 * Checks how a printer port is named, shown and refused. The parsing tests call the functions
 * directly with tables of text, and the status screen test runs a Program in this process over a
 * stub port. The OpenFailure tests instead start the built program as a child, collect its exit
 * code and both output streams, and compare them with one common form of refusal. They use files
 * in a temporary folder, absent devices and users without rights, so that no real port is driven.
 */
#include "platform/hardware_ports.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "console/program.h"
#include "platform/tracing_port.h"
#include "platform/virtual_clock.h"
#include "support/fake_console.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

// --- parsing --------------------------------------------------------------

TEST(ParseIoPort, TakesHexBasesInRangeAndNothingElse) {
    // Digits are hexadecimal with or without 0x, so "io:378" is 378H and not decimal 378. The top
    // base is FFFDH because the port also uses base+1 and base+2: FFFDH+2 is FFFFH, the last
    // 16-bit address, while FFFEH would run past it. The 17-digit row is too long even for 64 bits
    // and must be refused rather than wrapped.
    const struct {
        const char* port_value;
        std::optional<std::uint16_t> base;
    } cases[] = {
        {"io:0x378", 0x378},  {"io:0X378", 0x378},   {"io:378", 0x378},    {"io:0x0378", 0x378},
        {"io:0x3bc", 0x3BC},  {"io:278", 0x278},     {"io:1", 0x001},      {"io:0xFFFD", 0xFFFD},
        {"io:fffd", 0xFFFD},  {"io:0", std::nullopt}, {"io:0x0", std::nullopt},
        {"io:000", std::nullopt},                    {"io:0xFFFE", std::nullopt},
        {"io:0xFFFF", std::nullopt},                 {"io:10000", std::nullopt},
        {"io:1234567890abcdef0", std::nullopt},      {"io:zz", std::nullopt},
        {"io:", std::nullopt},  {"io:0x", std::nullopt}, {"io:x378", std::nullopt},
        {"io: 378", std::nullopt}, {"io:+378", std::nullopt}, {"io:-1", std::nullopt},
        {"io:378h", std::nullopt}, {"io:0x378 ", std::nullopt}, {"IO:378", std::nullopt},
        {"378", std::nullopt},  {"/dev/parport0", std::nullopt}, {"sim", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_io_port(c.port_value), c.base) << '"' << c.port_value << '"';
}

TEST(ParseBaseAddr, TakesTheFirstDecimalNumberOfTheKernelsText) {
    // Here the digits are decimal: 888 is 378H. The number must end at white space or at the end
    // of the text, so "888x" fails, and the second number does not matter. 65536 would become 0
    // and 99999999999999999999999 some arbitrary base if the value were cut to 16 bits before the
    // range check.
    const struct {
        const char* text;
        std::optional<std::uint16_t> base;
    } cases[] = {
        {"888\t1912\n", 0x378},
        {"632\t1656\n", 0x278},
        {"956\t0\n", 0x3BC},
        {"888", 0x378},
        {"888\n", 0x378},
        {"53248\t53256\n", 0xD000},  // a PCI card's port
        {"65533\t0\n", 0xFFFD},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"0\t0\n", std::nullopt},
        {"65534\t0\n", std::nullopt},
        {"65536\t0\n", std::nullopt},
        {"99999999999999999999999\t0\n", std::nullopt},
        {"0x378\t0\n", std::nullopt},
        {"-888\t1912\n", std::nullopt},
        {"888x\t1912\n", std::nullopt},
        {"abc\n", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_base_addr(c.text), c.base) << '"' << c.text << '"';
}

TEST(ParportNumber, ReadsNFromTheLastPathComponent) {
    // The last component must be exactly "parport" and a short decimal number. A trailing slash
    // leaves that component empty, and the four digits of parport1234 are already too many.
    const struct {
        const char* device;
        std::optional<unsigned> number;
    } cases[] = {
        {"/dev/parport0", 0u},          {"/dev/parport1", 1u},        {"/dev/parport12", 12u},
        {"parport3", 3u},               {"/dev/parport", std::nullopt},
        {"/dev/parportx", std::nullopt}, {"/dev/parport0a", std::nullopt},
        {"/dev/parport-1", std::nullopt}, {"/dev/parport1234", std::nullopt},
        {"/dev/lp0", std::nullopt},     {"/dev/parport0/", std::nullopt},
        {"/dev/myparport0", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parport_number(c.device), c.number) << '"' << c.device << '"';
}

// --- the status screen's port line ----------------------------------------

class LabelledPort final : public Port {
public:
    // A stub with a fixed base and label, so the screen can be checked for ports this machine does
    // not have. An empty base stands for a device whose address could not be found.
    LabelledPort(std::optional<std::uint16_t> base, std::string label)
        : base_(base), label_(std::move(label)) {}
    // Writes are dropped, as the test looks only at the screen.
    void write_data(std::uint8_t) override {}
    void write_control(std::uint8_t) override {}
    std::uint8_t read_status() override { return 0xFF; }
    std::optional<std::uint16_t> io_base() const override { return base_; }
    std::string label() const override { return label_; }

private:
    std::optional<std::uint16_t> base_;
    std::string label_;
};

TEST(StatusScreen, PortLineShowsTheRealBaseOrSaysItIsUnknown) {
    // The three addresses are the base, base+1 and base+2, so 378H shows 379H and 37AH after it.
    // Without a base the label goes in parentheses, and an empty label must leave no empty pair
    // behind.
    const struct {
        std::optional<std::uint16_t> base;
        const char* label;
        const char* line;
    } cases[] = {
        {0x378, "/dev/parport0", "Printer port1 I/O =378H 379H 37AH\n"},
        {0xD000, "io:0xD000", "Printer port1 I/O =D000H D001H D002H\n"},
        {std::nullopt, "/dev/parport0", "Printer port1 I/O = base unknown (/dev/parport0)\n"},
        {std::nullopt, "", "Printer port1 I/O = base unknown\n"},
    };
    for (const auto& c : cases) {
        // A fresh port, console and program for each row keep the text of one row out of the
        // search for the next.
        LabelledPort inner(c.base, c.label);
        // Through the --trace layer, as main() stacks it.
        std::FILE* trace = std::tmpfile();
        ASSERT_NE(trace, nullptr);
        TracingPort port(inner, trace);
        test::FakeConsole console;
        VirtualClock clock;
        Program program(console, port, clock);
        program.bus.locate_printer_port();
        program.show_status_screen();
        // The heading and the port line are searched as one string, so the port line must follow
        // the heading directly.
        EXPECT_NE(console.screen.find(std::string("quick EMU  : KARVO T.TSK D \n") + c.line),
                  std::string::npos)
            << console.screen;
        std::fclose(trace);
    }
}

// --- opening a port that cannot be used: the built program ----------------

constexpr uid_t nobody = 65534;

// What a finished child left behind. The code stays -1 when the pipes could not be made, a value
// no child can return.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads until end of file and then closes `fd`, so the caller must not use or close it again. End
// of file comes only once no process holds the write end open.
std::string drain(int fd) {
    std::string text;
    char chunk[512];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            text.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            // A signal can interrupt the read before any data arrives; that is not the end of the
            // output.
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    return text;
}

// Marks a child that could not become the program.
constexpr const char* exec_failed = "test child: exec failed";

// Runs karvo with `args`, stdin from /dev/null, as `uid` when given (the
// test must then run as root). Output is small, so reading stdout to its end
// before stderr cannot block the child.
Outcome run_karvo(const std::vector<std::string>& args, std::optional<uid_t> uid = std::nullopt) {
    int out[2];
    int err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    // From here the child leaves only through execv or _exit. A plain exit would run the test
    // program's exit handlers and flush its copied output buffers a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        // With stdin at /dev/null the program sees end of input at once and cannot wait for a key
        // from the terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, STDIN_FILENO);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Keeping the old groups could leave it access through one of them and spoil the
        // permission test.
        if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0))
            ::_exit(126);
        // execv wants the program's name first and a null pointer last. The pointers lead into
        // `args`, which outlives the call, and execv does not change the strings, so the casts are
        // sound.
        std::vector<char*> argv{const_cast<char*>(KARVO_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(KARVO_BINARY, argv.data());
        // Reached only when execv failed. errno is saved first because later calls may change it;
        // stderr is unbuffered, so the message gets out although _exit flushes nothing.
        const int e = errno;
        std::fprintf(stderr, "%s: %s\n", exec_failed, std::strerror(e));
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its own write ends by now. If it still held them, drain would wait for
    // an end of file that never comes.
    Outcome outcome;
    outcome.out = drain(out[0]);
    outcome.err = drain(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gets 128 plus the signal's number, as in a shell: SIGSEGV, 11,
    // gives 139. No refusal can be mistaken for it, since those exit with 1.
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

struct OpenFailure : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        // The process id and the test's name keep runs at the same time out of each other's
        // folders.
        dir = fs::temp_directory_path() /
              ("karvo-hw-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        // Reachable by the unprivileged user of the permission test.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read |
                                 fs::perms::others_exec);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string trace_path() const { return (dir / "trace.txt").string(); }

    // Every refusal: exit code 1, one line on stderr naming the port, the
    // hint, and nothing done after it: start-up (which prints "CO =" before
    // the first port write) never ran and the trace file was never made.
    void expect_refused(const Outcome& r, const std::string& port, const std::string& hint) {
        EXPECT_EQ(r.code, 1) << r.err;
        // rfind with position 0 can match only at the start, so the message has to begin with the
        // port's name.
        EXPECT_EQ(r.err.rfind("karvo: " + port + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(trace_path())) << "the trace of a port that was never opened";
    }
};

TEST_F(OpenFailure, EachUnusablePortIsRefusedWithItsHint) {
    // The file exists and can be opened, so the refusal must come from finding that it is no ppdev
    // device.
    const std::string plain = (dir / "parport0").string();  // a regular file
    std::ofstream(plain) << "unchanged";
    // A bad io: value is named together with its option, a device path by itself. That is why the
    // expected name is kept apart from the value passed.
    const struct {
        std::string port;   // --port value
        std::string named;  // how the message names it
        const char* hint;
    } cases[] = {
        {"/dev/parport97", "/dev/parport97", "modprobe parport_pc ppdev"},
        {(dir / "missing" / "parport0").string(), (dir / "missing" / "parport0").string(),
         "no such device"},
        {plain, plain, "not a parallel port (the file is not a ppdev device)"},
        {"/dev/null", "/dev/null", "not a parallel port"},
        {"io:zz", "--port io:zz", "not a valid I/O base"},
        {"io:", "--port io:", "not a valid I/O base"},
        {"io:0", "--port io:0", "from 0x001 to 0xFFFD"},
        {"io:0xFFFF", "--port io:0xFFFF", "from 0x001 to 0xFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // A course that opens the port; "?" needs no board of its own.
        expect_refused(run_karvo({"--port", c.port, "--trace", trace_path(), "?"}), c.named,
                       c.hint);
    }
    // Read back after the whole table has run: an open that truncated the file, or a byte sent to
    // it as if to a printer, would show here.
    std::ifstream in(plain);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "unchanged") << "the not-a-port file was written to";
}

TEST_F(OpenFailure, DeviceWithoutPermissionNamesTheLpGroup) {
    const std::string device = (dir / "parport0").string();
    std::ofstream(device) << "";
    // Only the owner may open it. When the test runs as root, root owns the file and the child
    // running as `nobody` is shut out.
    fs::permissions(device, fs::perms::owner_read | fs::perms::owner_write);
    const std::vector<std::string> args = {"--port", device, "--trace", trace_path(), "?"};
    Outcome r;
    if (::geteuid() == 0) {
        // Root opens anything: check the refusal as an unprivileged user.
        r = run_karvo(args, nobody);
        // The unprivileged user may be unable to change identity (126) or to execute the binary
        // where it lies. Neither says anything about the port, so the test is skipped.
        if (r.err.find(exec_failed) != std::string::npos || r.code == 126)
            GTEST_SKIP() << "the program cannot be run as uid " << nobody << ": " << r.err;
    } else {
        // The same user owns the file and runs the program, so the owner's rights have to go too.
        // TearDown can still delete it, because that depends on the folder's permissions.
        fs::permissions(device, fs::perms::none);
        r = run_karvo(args);
    }
    expect_refused(r, device, "permission denied");
    EXPECT_NE(r.err.find("sudo usermod -aG lp $USER"), std::string::npos) << r.err;
}

#if defined(__i386__) || defined(__x86_64__)
TEST_F(OpenFailure, DirectIoWithoutTheRightIsRefused) {
    // Only ever as a user who cannot get the port: this must not reach a
    // real port. What ioperm tells such a user here decides the message.
    std::optional<uid_t> as;
    // Left empty for an ordinary user, who then runs both the probe and the program under their
    // own id.
    if (::geteuid() == 0) as = nobody;
    // The probe runs in a child because a granted right belongs to the process that asked for it
    // and ends with it. The test itself never gains port access.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The exit status carries the answer: 0 if the ports were granted, otherwise errno, which
        // is small enough on Linux to fit. 255 lies above those values and marks a failed change
        // of user.
        if (as && (::setgroups(0, nullptr) != 0 || ::setgid(*as) != 0 || ::setuid(*as) != 0))
            ::_exit(255);
        ::_exit(::ioperm(0x378, 3, 1) == 0 ? 0 : errno);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    const int error = WEXITSTATUS(status);
    if (error == 255) GTEST_SKIP() << "cannot become uid " << nobody;
    // Must come before the program is started, since with the right granted it would open the real
    // port at 378H.
    if (error == 0) GTEST_SKIP() << "this user may do direct port I/O; not touching the port";

    const Outcome r = run_karvo({"--port", "io:0x378", "--trace", trace_path(), "?"}, as);
    if (r.err.find(exec_failed) != std::string::npos)
        GTEST_SKIP() << "the program cannot be run as uid " << nobody << ": " << r.err;
    // EPERM means that the user lacks the right, so the message must name what would give it.
    // Another error, such as ENOSYS from a kernel without ioperm, must appear as its own text.
    if (error == EPERM) {
        expect_refused(r, "--port io:0x378", "ioperm refused");
        EXPECT_NE(r.err.find("needs root or CAP_SYS_RAWIO"), std::string::npos) << r.err;
    } else {
        expect_refused(r, "--port io:0x378", std::string("ioperm failed: ") + std::strerror(error));
    }
    // Either way the message must point to the device path, which needs no direct port access.
    EXPECT_NE(r.err.find("/dev/parportN"), std::string::npos) << r.err;
}
#else
// On other processors a valid base is refused in the same form, before a trace file is made.
TEST_F(OpenFailure, DirectIoExistsOnlyOnX86) {
    expect_refused(run_karvo({"--port", "io:0x378", "--trace", trace_path(), "?"}),
                   "--port io:0x378", "only on x86");
}
#endif

}  // namespace
}  // namespace karvo
