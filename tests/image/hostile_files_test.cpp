// Hostile command lines and files, run through the built program on the
// simulated board: each gives its own message or a clear one, and no file the
// user had is lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "image/image_file.h"
#include "support/fake_console.h"
#include "support/run_karvo.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using test::read_whole;
using Strings = std::vector<std::string>;

const std::string port = "--port=sim,clock=virtual";
const std::string old_bytes = "the user's old image";

// Who the program runs as: as root, file permissions mean nothing, so the
// cases about them run the program as nobody.
Strings unprivileged() {
    // An empty wrapper leaves the user as it is, which is enough when the tests do not run as
    // root.
    if (geteuid() != 0) return {};
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

struct Case {
    const char* what;
    // Runs before the program and builds the files the case needs. Returning false skips this case
    // alone, for instance when the system refuses to create a device node.
    std::function<bool(const fs::path&)> prepare;  // false: cannot be set up here
    Strings args;
    std::string keys;
    int code;
    std::string expected;                          // text the output must hold
    // May be nullptr where the output and the exit code say enough.
    std::function<void(const fs::path&)> check;    // what must hold afterwards
    Strings wrapper;
};

// The stream is a temporary, so the file is closed, and its bytes written out, by the end of the
// statement. The program started afterwards sees the complete file.
void make(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

bool nothing(const fs::path&) { return true; }

void old_file_kept(const fs::path& path) { EXPECT_EQ(read_whole(path), old_bytes) << path; }

TEST(HostileInput, CommandLinesAndFiles) {
    // 300 characters against the limit of 255. The same name is tried without and with the "d"
    // argument: the first run reports it and still exits with 0, the second exits with 1.
    const std::string long_name(300, 'n');
    // The foreign name holds a two-byte UTF-8 letter and the byte FFH, which is not valid UTF-8
    // anywhere. The output must repeat both byte for byte.
    const std::string spaced = "my image.rom", foreign = "\xc3\xaf" "mage\xff.rom";
    // The file names in args and keys are relative to the case's own folder, apart from /dev/zero.
    // In the load cases 24998 (61A6H) is the cap: files of 24999 and 25000 bytes, and the endless
    // /dev/zero, report that length. Files of 01H bytes make the sum equal to the length, so a
    // byte too many would show in SUMS.
    const Case cases[] = {
        {"empty argument", nothing, {port, ""}, "", 0, "Cannot open file <<  >> !\n", nullptr, {}},
        {"very long argument", nothing, {port, long_name}, "", 0, "File name too long (300 characters, at most 255) !\n",
         nullptr, {}},
        {"very long argument, direct", nothing, {port, long_name, "d"}, "", 1, "File name too long", nullptr, {}},
        {"? among others", nothing, {port, "?", "d"}, "", 1, "Cannot open file << ? >> !\n", nullptr, {}},
        {"name with a space", [&](const fs::path& d) { make(d / spaced, "abc"); return true; },
         {port, spaced}, "", 0, "file name : my image.rom     file size : 3  bytes ", nullptr, {}},
        {"non-ASCII name", [&](const fs::path& d) { make(d / foreign, "abcd"); return true; },
         {port, foreign}, "", 0, "File << " + foreign + " >> length=4   =0004H", nullptr, {}},
        {"a directory", [](const fs::path& d) { return fs::create_directory(d / "folder"); },
         {port, "folder"}, "", 0, "Cannot open file << folder >> !\n", nullptr, {}},
        {"a FIFO without a writer", [](const fs::path& d) { return mkfifo((d / "fifo").c_str(), 0666) == 0; },
         {port, "fifo"}, "", 0, "File << fifo >> length=0   =0000H", nullptr, {}},
        {"no read permission",
         [](const fs::path& d) {
             make(d / "secret.rom", "x");
             fs::permissions(d / "secret.rom", fs::perms::none);
             return true;
         },
         {port, "secret.rom"}, "", 0, "Cannot open file << secret.rom >> !\n", nullptr, unprivileged()},
        {"/dev/zero", nothing, {port, "/dev/zero"}, "", 0,
         "File << /dev/zero >> length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=0000H\n", nullptr, {}},
        {"24998 bytes", [](const fs::path& d) { make(d / "a.rom", std::string(24998, '\1')); return true; },
         {port, "a.rom"}, "", 0, "length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=61A6H\n", nullptr, {}},
        {"24999 bytes", [](const fs::path& d) { make(d / "a.rom", std::string(24999, '\1')); return true; },
         {port, "a.rom"}, "", 0, "length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=61A6H\n", nullptr, {}},
        {"25000 bytes", [](const fs::path& d) { make(d / "a.rom", std::string(25000, '\1')); return true; },
         {port, "a.rom"}, "", 0, "length=24998   =61A6H  BYTES \nLoad file ok \nSUMS=61A6H\n", nullptr, {}},
        {"save onto a read-only file",
         [](const fs::path& d) {
             make(d / "ro.rom", old_bytes);
             // The folder itself stays writable for everybody, so renaming a new file over this
             // one would succeed. The refusal has to come from the permissions of the old file.
             fs::permissions(d / "ro.rom", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             return true;
         },
         {port}, "sro.rom\n..\x1b", 0, "Cannot open file !\n", [](const fs::path& d) { old_file_kept(d / "ro.rom"); },
         unprivileged()},
        {"save into a folder without write permission",
         [](const fs::path& d) {
             fs::create_directory(d / "ro");
             make(d / "ro" / "keep.rom", old_bytes);
             // Without the write bits nobody can still enter and list the folder but cannot create
             // a file in it, not even a temporary one.
             fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             return true;
         },
         {port}, "sro/keep.rom\n..\x1b", 0, "Cannot open file !\n",
         [](const fs::path& d) {
             old_file_kept(d / "ro" / "keep.rom");
             // One entry means that keep.rom is alone: no temporary file was left beside it.
             EXPECT_EQ(std::distance(fs::directory_iterator(d / "ro"), fs::directory_iterator()), 1);
             fs::permissions(d / "ro", fs::perms::owner_all);  // so the folder can go
         },
         unprivileged()},
        {"save into a missing folder", nothing, {port}, "smissing/x.rom\n..\x1b", 0, "Cannot open file !\n",
         [](const fs::path& d) { EXPECT_FALSE(fs::exists(d / "missing")); }, {}},
        {"save onto a full disk",
         [](const fs::path& d) {
             // 20000 bytes are twice the 10000 that prlimit allows for a written file. Loading is
             // not affected by that limit, so the failure comes in the middle of the save.
             make(d / "big.rom", std::string(20000, '\x42'));
             make(d / "keep.rom", old_bytes);
             return true;
         },
         {port, "big.rom"}, "skeep.rom\n..\x1b", 0, "Cannot write file << keep.rom >> !\n",
         [](const fs::path& d) {
             old_file_kept(d / "keep.rom");
             // The dot at the end of the searched text matters: keep.rom itself does not contain
             // it, while a temporary name built from keep.rom and a suffix does.
             for (const auto& entry : fs::directory_iterator(d))
                 EXPECT_EQ(entry.path().filename().string().find("keep.rom."), std::string::npos)
                     << "temporary file left: " << entry.path();
         },
         // The limit binds the program's own output file too: well above it.
         {"/usr/bin/prlimit", "--fsize=10000"}},
        {"save onto a device node",
         [](const fs::path& d) {
             make(d / "big.rom", std::string(100, '\x42'));
             // A copy of the full device, inside the test's own folder.
             return mknod((d / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
         },
         {port, "big.rom"}, "sfull\n..\x1b", 0, "Cannot write file << full >> !\n",
         [](const fs::path& d) {
             struct stat info {};
             // lstat looks at the entry itself, so a symbolic link to a device would not pass. A
             // save that renamed a finished file over the name would leave a regular file here.
             ASSERT_EQ(lstat((d / "full").c_str(), &info), 0);
             EXPECT_TRUE(S_ISCHR(info.st_mode)) << "the node was replaced";
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder folder;
        fs::permissions(folder.path, fs::perms::all);  // nobody may work in it too
        // A skipped case is printed but does not fail the test, and the loop goes on with the next
        // one.
        if (!c.prepare(folder.path)) {
            std::printf("[ SKIPPED  ] %s: cannot be set up here\n", c.what);
            continue;
        }
        const auto r = test::run_karvo(c.args, c.keys, folder.path, c.wrapper);
        EXPECT_EQ(r.exit_code, c.code) << r.out << r.err;
        // Both streams are searched together, so a case does not have to say which of them carries
        // its message.
        EXPECT_NE((r.out + r.err).find(c.expected), std::string::npos) << r.out << r.err;
        if (c.check) c.check(folder.path);
    }
}

// The file is there when the user starts typing its name and gone when the
// name is complete.
TEST(HostileInput, FileThatVanishesBetweenPromptAndOpen) {
    // Removes the file at the moment the name is asked for, then returns the queued name as usual.
    // load_image therefore gets a name that was valid at the prompt and no longer is.
    struct VanishingConsole : test::FakeConsole {
        fs::path doomed;
        std::string input_word() override {
            fs::remove(doomed);
            return FakeConsole::input_word();
        }
    };
    test::TempFolder folder;
    VanishingConsole console;
    console.doomed = folder / "gone.rom";
    make(console.doomed, "soon gone");
    // The full path is typed because this test does not change the current folder.
    console.lines = {console.doomed.string()};
    CodeBuffer buffer;
    buffer.allocate_code_buffer(console);
    // Marker values that loading the 9-byte file would replace, so a load that changed them before
    // its open failed would be noticed.
    buffer.image_length = 3;
    buffer.sum0 = 0x1234;
    EXPECT_EQ(load_image(buffer, console), 0);
    EXPECT_NE(console.screen.find("Cannot open file << " + console.doomed.string() + " >> !\n"),
              std::string::npos);
    // The typed name is kept although the load failed; only the length and the sum stay with the
    // old image.
    EXPECT_EQ(buffer.file_name, console.doomed.string());
    EXPECT_EQ(buffer.image_length, 3);
    EXPECT_EQ(buffer.sum0, 0x1234);
}

}  // namespace
}  // namespace karvo
