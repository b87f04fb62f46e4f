/*
 * Tests how images move between files and the code buffer, both through load_image_file, which is
 * given a name, and through load_image and save_image, which ask the console for one. The fixture
 * gives each test its own current folder and fills the buffer with a marker byte, so a test can
 * tell which positions a load wrote. The console's screen text is compared exactly, and its count
 * of keys read shows whether a failed save waited. Loads set image_length and sum0 but leave sums
 * alone; saves write the first image_length bytes. Failure tests also check that the old file or
 * old image survived.
 */
#include "image/image_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <set>

#include "support/fake_console.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// What the buffer holds before each test, to show which positions a load
// leaves alone.
constexpr std::uint8_t untouched = 0x55;

// Neighbouring bytes differ by 7 modulo 256, so an image shifted by one position does not compare
// equal. Different seeds give images that can be told apart: seed 3 starts 03H, 0AH, 11H, seed 100
// starts 64H, 6BH, 72H.
Bytes pattern(std::size_t size, unsigned seed = 3) {
    Bytes bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(k * 7 + seed);
    return bytes;
}

// The mask keeps the result at four digits, which fit in the array with their terminating zero.
std::string hex4(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
    return text;
}

// Computed here rather than with compute_sums, so that the code under test is not checked against
// itself. The 0u makes the addition unsigned, and the cut to 16 bits comes at the end.
unsigned expected_sum(const Bytes& bytes, std::size_t count) {
    return std::accumulate(bytes.begin(), bytes.begin() + static_cast<long>(count), 0u) & 0xFFFF;
}

// The exact text of a successful load. A length of 20 gives "length=20   =0014H  BYTES ", with the
// space before the line end included.
std::string load_lines(const std::string& name, unsigned length, unsigned sum) {
    return "File << " + name + " >> length=" + std::to_string(length) + "   =" + hex4(length) +
           "H  BYTES \nLoad file ok \nSUMS=" + hex4(sum) + "H\n";
}

// Each test runs in a folder of its own, which is also the current folder,
// so that names on screen are short.
struct ImageFileTest : ::testing::Test {
    test::FakeConsole console;
    CodeBuffer buffer;
    fs::path dir;
    fs::path previous_dir;

    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test name keeps tests apart, and the process number keeps apart two runs of the
        // suite at the same time.
        dir = fs::temp_directory_path() /
              (std::string("karvo-image-") + info->test_suite_name() + "-" + info->name() + "-" +
               std::to_string(::getpid()));
        // A run that was killed may have left a folder under the same name, and its files would
        // upset the checks on names().
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Must be read before the change of folder, since TearDown goes back to it.
        previous_dir = fs::current_path();
        fs::current_path(dir);
        buffer.allocate_code_buffer(console);
        std::fill(buffer.data(), buffer.data() + code_buffer_size, untouched);
        buffer.file_name = default_file_name;
    }
    void TearDown() override {
        // The current folder is left before it is deleted, so that the next test does not start in
        // a folder that is gone.
        fs::current_path(previous_dir);
        std::error_code ignored;
        // A test may have taken the write permission from a subfolder, and then its entries could
        // not be deleted. The error_code overloads report errors without throwing, so cleaning up
        // does not fail a test.
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored))
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }

    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper only; the
    // calling test goes on.
    static void put(const std::string& name, const Bytes& bytes) {
        std::ofstream out(name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
    // A missing file reads as empty, so a test that expects an empty file has to check separately
    // that it exists.
    static Bytes contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The position "to" is not included: buffer_bytes(0, 100) gives 100 bytes.
    Bytes buffer_bytes(std::size_t from, std::size_t to) const {
        return Bytes(buffer.data() + from, buffer.data() + to);
    }
    Bytes whole_buffer() const { return buffer_bytes(0, code_buffer_size); }
    // Names in the test's folder (temporary files of a save included).
    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename());
        return found;
    }
    // Loads a small image so that failures have something to leave alone.
    void load_old_image() {
        put("old.rom", pattern(10, 100));
        // load_image_file does the loading without the menu, so the helper sets file_name itself.
        ASSERT_EQ(load_image_file(buffer, console, "old.rom"), 1);
        buffer.file_name = "old.rom";
        // Differs from the true sum of this image, 0523H, so a failed load that recomputed or
        // copied a sum into sums would be seen.
        buffer.sums = 0x4321;
        console.screen.clear();
    }
    void save_as(const std::string& name) {
        // Replaces the queue of typed lines, so a name left over from an earlier call cannot be
        // taken by this save.
        console.lines = {name};
        save_image(buffer, console);
    }
};

TEST_F(ImageFileTest, RawLoadStoresTheFileAndFFHAfterItUpToTheCap) {
    struct Case {
        std::size_t size;
        unsigned length;
    };
    const Case cases[] = {{0, 0},         {4096, 4096},   {24997, 24997}, {24998, 24998},
                          {24999, 24998}, {25000, 24998}, {30000, 24998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Without a fresh fill, bytes from the case before could pass for bytes that this load
        // left alone.
        std::fill(buffer.data(), buffer.data() + code_buffer_size, untouched);
        console.screen.clear();
        buffer.sums = 0x4321;
        const Bytes file = pattern(c.size);
        put("t0.rom", file);

        EXPECT_EQ(load_image_file(buffer, console, "t0.rom"), 1);
        // The sum covers the reported length, not the bytes stored: for 24999 bytes the last
        // stored byte is not in it.
        const unsigned sum = expected_sum(file, c.length);
        EXPECT_EQ(console.screen, load_lines("t0.rom", c.length, sum));
        EXPECT_EQ(buffer.image_length, c.length);
        EXPECT_EQ(buffer.sum0, sum);
        EXPECT_EQ(buffer.sums, 0x4321);  // a load does not recompute sums
        // One byte more than the cap can reach the buffer. A file of 24999 bytes fills positions 0
        // to 24998 but has length 24998, so position 24998 holds its last byte instead of FFH.
        const std::size_t stored = std::min<std::size_t>(c.size, load_cap + 1);
        EXPECT_EQ(buffer_bytes(0, stored), Bytes(file.begin(), file.begin() + static_cast<long>(stored)));
        if (c.size <= load_cap) {
            // For 24998 bytes the FFH goes to position 24998, and position 24999, the last of the
            // buffer, must still hold the marker.
            EXPECT_EQ(buffer[c.size], 0xFF);
            EXPECT_EQ(buffer[c.size + 1], untouched);
        } else {
            EXPECT_EQ(buffer[load_cap + 1], untouched);  // the rest of the file stays unread
        }
    }
}

TEST_F(ImageFileTest, ShorterLoadKeepsTheOldBytesPastItsFFH) {
    const Bytes first = pattern(200, 1);
    const Bytes second = pattern(100, 2);
    put("a.rom", first);
    put("b.rom", second);
    ASSERT_EQ(load_image_file(buffer, console, "a.rom"), 1);
    ASSERT_EQ(load_image_file(buffer, console, "b.rom"), 1);
    EXPECT_EQ(buffer_bytes(0, 100), second);
    EXPECT_EQ(buffer[100], 0xFF);
    // The second load wrote positions 0 to 100, the last of them with its FFH. Position 101
    // onwards therefore still belongs to the first file.
    EXPECT_EQ(buffer_bytes(101, 200), Bytes(first.begin() + 101, first.end()));
    EXPECT_EQ(buffer[200], 0xFF);  // left by the first load
    EXPECT_EQ(buffer.image_length, 100);
    EXPECT_EQ(buffer.sum0, expected_sum(second, 100));
}

TEST_F(ImageFileTest, FailedLoadsLeaveBufferLengthAndSumAlone) {
    load_old_image();
    fs::create_directory("folder");
    struct Case {
        std::string name;
        std::string screen;
    };
    // A vector, since the third case is added only where the system has that file.
    std::vector<Case> cases = {
        {"missing.rom", "Cannot open file << missing.rom >> !\n"},
        {"folder", "Cannot open file << folder >> !\n"},
    };
    // The test process's own memory: opening works, and read() fails with EIO
    // because address 0 is never mapped. Nothing else makes a read fail after
    // a successful open this reliably without a special file system.
    if (fs::exists("/proc/self/mem"))
        cases.push_back({"/proc/self/mem", "Cannot read file << /proc/self/mem >> !\n"});
    // The whole buffer is compared, not just the 10 image bytes, so a failed load may not even
    // write its closing FFH.
    const Bytes before = whole_buffer();
    for (const Case& c : cases) {
        console.screen.clear();
        EXPECT_EQ(load_image_file(buffer, console, c.name), 0) << c.name;
        EXPECT_EQ(console.screen, c.screen);
        EXPECT_EQ(whole_buffer(), before) << c.name;
        EXPECT_EQ(buffer.image_length, 10);
        EXPECT_EQ(buffer.sum0, expected_sum(pattern(10, 100), 10));
        EXPECT_EQ(buffer.sums, 0x4321);
    }
}

TEST_F(ImageFileTest, FifoWithoutWriterLoadsEmptyInsteadOfWaiting) {
    // The load runs in a child process that ends through _Exit. That skips TearDown, so the child
    // does not delete the folder its parent still uses.
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // In a child with an alarm, so that a load that waits fails the test
    // instead of hanging the suite.
    EXPECT_EXIT(
        {
            ::alarm(5);
            const bool ok = load_image_file(buffer, console, "pipe") == 1 &&
                            buffer.image_length == 0 && console.screen == load_lines("pipe", 0, 0);
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ImageFileTest, MenuLoadTakesTheTypedNameEvenWhenTheLoadFails) {
    load_old_image();
    put("new.rom", pattern(20, 9));
    console.lines = {"new.rom"};
    EXPECT_EQ(load_image(buffer, console), 1);
    // The prompt, the echoed name and the load report come in this order on one screen; the report
    // is the same as for load_image_file.
    EXPECT_EQ(console.screen, "Load file .......Please input file name ? new.rom\n" +
                                  load_lines("new.rom", 20, expected_sum(pattern(20, 9), 20)));
    EXPECT_EQ(buffer.file_name, "new.rom");

    const Bytes before = whole_buffer();
    console.screen.clear();
    console.lines = {"gone.rom"};
    EXPECT_EQ(load_image(buffer, console), 0);
    EXPECT_EQ(console.screen,
              "Load file .......Please input file name ? gone.rom\nCannot open file << gone.rom >> !\n");
    // The new name replaces the old one before the outcome of the load is known, so after a
    // failure it names a file that is not the one in the buffer.
    EXPECT_EQ(buffer.file_name, "gone.rom");
    EXPECT_EQ(buffer.image_length, 20);
    EXPECT_EQ(buffer.sum0, expected_sum(pattern(20, 9), 20));
    EXPECT_EQ(whole_buffer(), before);
}

TEST_F(ImageFileTest, MenuLoadRefusesANameLongerThanTheLimitWithoutCuttingIt) {
    load_old_image();
    // Both names consist of the same letter, so the first 255 characters of the long one are
    // exactly the name of an existing file. A name cut to fit would load 5 bytes instead of
    // failing.
    const std::string longest(file_name_max, 'n');
    const std::string too_long(file_name_max + 1, 'n');
    put(longest, pattern(5));  // what a cut name would load

    console.lines = {too_long};
    EXPECT_EQ(load_image(buffer, console), 0);
    EXPECT_EQ(console.screen, "Load file .......Please input file name ? " + too_long +
                                  "\nFile name too long (256 characters, at most 255) !\n");
    // Unlike a name that cannot be opened, a name that is too long is not taken over.
    EXPECT_EQ(buffer.file_name, "old.rom");
    EXPECT_EQ(buffer.image_length, 10);

    // The limit is inclusive: 255 characters still load.
    console.lines = {longest};
    EXPECT_EQ(load_image(buffer, console), 1);
    EXPECT_EQ(buffer.file_name, longest);
    EXPECT_EQ(buffer.image_length, 5);
}

TEST_F(ImageFileTest, SaveWritesTheImageAndLoadsBackTheSame) {
    const Bytes image = pattern(4096);
    put("src.rom", image);
    ASSERT_EQ(load_image_file(buffer, console, "src.rom"), 1);
    buffer.file_name = "src.rom";
    buffer.sums = 0x4321;
    const std::uint16_t sum0 = buffer.sum0;
    console.screen.clear();

    save_as("copy.rom");
    EXPECT_EQ(console.screen,
              "SAVE file ..........Please input file name ? copy.rom\nSave file ok .......\n");
    // A successful save returns without waiting for a key; a failed one reads one.
    EXPECT_EQ(console.keys_read, 0);
    EXPECT_EQ(contents("copy.rom"), image);
    EXPECT_EQ(names(), (std::set<std::string>{"src.rom", "copy.rom"}));  // no temporary left
    // Saving under another name changes neither the name of the image in the buffer nor its sums.
    EXPECT_EQ(buffer.file_name, "src.rom");
    EXPECT_EQ(buffer.image_length, 4096);
    EXPECT_EQ(buffer.sum0, sum0);
    EXPECT_EQ(buffer.sums, 0x4321);

    // A whole-device read sets the length without a load: the save follows it.
    buffer.image_length = 8192;
    // The saved range goes past the loaded file: position 4096 holds the FFH of the load, and the
    // marker bytes follow up to 8191.
    save_as("device.rom");
    EXPECT_EQ(contents("device.rom"), buffer_bytes(0, 8192));
    buffer.compute_sums();
    ASSERT_EQ(load_image_file(buffer, console, "device.rom"), 1);
    EXPECT_EQ(buffer.image_length, 8192);
    // compute_sums ran over the buffer before the load, and sum0 comes from the file just read, so
    // equal values show that the file carried all 8192 bytes.
    EXPECT_EQ(buffer.sum0, buffer.sums);
}

TEST_F(ImageFileTest, SaveOfAnEmptyImageCreatesAnEmptyFile) {
    save_as("empty.rom");
    EXPECT_EQ(console.screen,
              "SAVE file ..........Please input file name ? empty.rom\nSave file ok .......\n");
    // contents() cannot tell an empty file from a missing one, so the entry itself is checked
    // first.
    ASSERT_TRUE(fs::is_regular_file("empty.rom"));
    EXPECT_EQ(fs::file_size("empty.rom"), 0u);
}

TEST_F(ImageFileTest, SaveReplacesAnExistingFileKeepingItsPermissionsAndLinks) {
    // Much longer than the 100 bytes saved over it, so old bytes left behind the new image would
    // show.
    put("keep.rom", pattern(3000, 50));
    fs::permissions("keep.rom", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("keep.rom", "link.rom");
    buffer.image_length = 100;

    save_as("keep.rom");
    EXPECT_EQ(contents("keep.rom"), buffer_bytes(0, 100));
    EXPECT_EQ(fs::status("keep.rom").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    buffer.image_length = 50;
    save_as("link.rom");
    // The save has to go through the link to its target. Replacing the name link.rom itself would
    // turn the link into a regular file and leave keep.rom at 100 bytes.
    EXPECT_TRUE(fs::is_symlink("link.rom"));
    EXPECT_EQ(contents("keep.rom"), buffer_bytes(0, 50));
    EXPECT_EQ(names(), (std::set<std::string>{"keep.rom", "link.rom"}));
}

TEST_F(ImageFileTest, FailedSaveWaitsForAKeyAndTouchesNothing) {
    fs::create_directory("folder");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);  // no reader: opening it would wait
    buffer.image_length = 100;
    const std::string too_long(file_name_max + 1, 'n');
    struct Case {
        std::string name;
        std::string message;
    };
    const Case cases[] = {
        {"folder", "Cannot open file !\n"},
        {"pipe", "Cannot open file !\n"},
        {too_long, "File name too long (256 characters, at most 255) !\n"},
        {"no-such-folder/x.rom", "Cannot open file !\n"},
    };
    for (const Case& c : cases) {
        console.screen.clear();
        // The counter runs on across saves, so it is reset for each case to show one key read per
        // failure.
        console.keys_read = 0;
        save_as(c.name);
        EXPECT_EQ(console.screen,
                  "SAVE file ..........Please input file name ? " + c.name + "\n" + c.message);
        EXPECT_EQ(console.keys_read, 1) << c.name;
    }
    EXPECT_TRUE(fs::is_directory("folder"));
    EXPECT_TRUE(fs::is_fifo("pipe"));
    // The long name and the name in the missing folder left no entry, and neither did a temporary
    // file.
    EXPECT_EQ(names(), (std::set<std::string>{"folder", "pipe"}));
    EXPECT_EQ(buffer.image_length, 100);
}

TEST_F(ImageFileTest, SaveToAFifoWritesInPlace) {
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    // With O_NONBLOCK the read end opens without waiting for a writer. It has to be open before
    // the save, because a FIFO without a reader is refused.
    const int reader = ::open("pipe", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    buffer.image_length = 300;  // well under the pipe's capacity
    save_as("pipe");
    // The last 21 characters are the success line, including its line end.
    EXPECT_EQ(console.screen.substr(console.screen.size() - 21), "Save file ok .......\n");
    // Room for more than the 300 bytes expected, so that a save that wrote too much would show in
    // n.
    Bytes received(400);
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    // Stops the test on a short or failed read, before the buffer is cut to the expected size and
    // compared.
    ASSERT_EQ(n, 300);
    received.resize(300);
    EXPECT_EQ(received, buffer_bytes(0, 300));
    EXPECT_TRUE(fs::is_fifo("pipe"));
}

TEST_F(ImageFileTest, SaveIntoAFolderWithoutWritePermissionFails) {
    fs::create_directory("ro");
    // The file has to be in place before the folder loses its write permission.
    put("ro/keep.rom", pattern(64, 5));
    // Read and execute are kept so that the checks at the end can still open keep.rom and look for
    // new.rom.
    fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Root (or CAP_DAC_OVERRIDE) writes into any folder whatever its
        // mode, so this case cannot fail there; the full-disk test covers the
        // failure path for privileged runs.
        std::ofstream probe("ro/probe");
        if (probe.is_open()) GTEST_SKIP() << "privileged: folder permissions are not enforced";
    }
    buffer.image_length = 100;
    // Both an existing target and a new one need a writable folder, so both give the same message.
    for (const char* name : {"ro/keep.rom", "ro/new.rom"}) {
        console.screen.clear();
        console.keys_read = 0;
        save_as(name);
        EXPECT_EQ(console.screen, std::string("SAVE file ..........Please input file name ? ") + name +
                                      "\nCannot open file !\n");
        EXPECT_EQ(console.keys_read, 1);
    }
    EXPECT_EQ(contents("ro/keep.rom"), pattern(64, 5));
    EXPECT_FALSE(fs::exists("ro/new.rom"));
}

TEST_F(ImageFileTest, SaveOnAFullDiskKeepsTheOldFileByteForByte) {
    // A file-size limit makes write() fail with EFBIG past 1000 bytes, as a
    // full disk does with ENOSPC. The limit is set in a child process only.
    constexpr rlim_t limit = 1000;
    const Bytes old_file = pattern(3000, 77);  // longer than the limit: put before it is set
    put("keep.rom", old_file);
    // More than the limit of 1000 bytes, so the save fails after part of the image could already
    // have been written.
    buffer.image_length = 4096;
    for (const char* name : {"keep.rom", "new.rom"}) {
        SCOPED_TRACE(name);
        // Runs in the child that EXPECT_EXIT starts. The changes to the console and the limit end
        // with that child, so the second name starts with an empty screen again.
        const auto save_with_limit = [&] {
            const struct rlimit size_limit = {limit, limit};
            // Code 3 tells a limit that could not be set from a wrong screen, which gives 1.
            if (::setrlimit(RLIMIT_FSIZE, &size_limit) != 0) std::_Exit(3);
            // By default this signal ends the process. Ignored, it lets write() return the error
            // that the save has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            save_as(name);
            const std::string expected = std::string("SAVE file ..........Please input file name ? ") +
                                         name + "\nCannot write file << " + name + " >> !\n";
            if (console.screen != expected || console.keys_read != 1) {
                std::fprintf(stderr, "screen: %s keys: %d\n", console.screen.c_str(), console.keys_read);
                std::_Exit(1);
            }
            std::_Exit(0);
        };
        EXPECT_EXIT(save_with_limit(), ::testing::ExitedWithCode(0), "");
    }
    // The child worked in the same folder, so the parent can check here what its failed saves left
    // on disk.
    EXPECT_EQ(contents("keep.rom"), old_file);
    EXPECT_EQ(names(), std::set<std::string>{"keep.rom"});  // temporary removed, nothing created
}

TEST_F(ImageFileTest, HexFileFillsGapsWithFFHAndReportsLikeARawLoad) {
    // Two data records of two bytes, at 0000H and 0010H, then the end record. The last byte of a
    // record brings its sum to zero modulo 256: 02+00+00+00+01+02 is 05H, hence FBH.
    const std::string text = ":020000000102FB\r\n:020010000304E7\r\n:00000001FF\r\n";
    put("blink.hex", Bytes(text.begin(), text.end()));
    buffer.sums = 0x4321;
    EXPECT_EQ(load_image_file(buffer, console, "blink.hex"), 1);
    // The image ends after the highest address written, 10H + 2 = 12H. The 14 bytes from 02H to
    // 0FH that no record covers must read FFH, and they count in the sum: 14 * 255 + 10 = 3580, or
    // 0DFCH.
    Bytes expected(0x12, 0xFF);
    expected[0] = 1, expected[1] = 2, expected[0x10] = 3, expected[0x11] = 4;
    const unsigned sum = expected_sum(expected, expected.size());
    EXPECT_EQ(console.screen, load_lines("blink.hex", 0x12, sum));
    EXPECT_EQ(buffer_bytes(0, 0x12), expected);
    EXPECT_EQ(buffer[0x12], 0xFF);       // right after the image, as after a raw load
    EXPECT_EQ(buffer[0x13], untouched);  // the rest stays as it was
    EXPECT_EQ(buffer.image_length, 0x12);
    EXPECT_EQ(buffer.sum0, sum);
    EXPECT_EQ(buffer.sums, 0x4321);
}

TEST_F(ImageFileTest, BrokenHexFileIsRefusedWithItsLineAndLeavesTheImage) {
    load_old_image();
    // The second record needs checksum E7H and has E8H. The first record is correct, which makes
    // the test show that its two bytes do not reach the buffer either.
    const std::string bad = ":020000000102FB\n:020010000304E8\n:00000001FF\n";
    put("bad.hex", Bytes(bad.begin(), bad.end()));
    // Longer than any HEX file is read: refused at the line where reading stopped.
    std::string long_text = ":020000000102FB\n" + std::string(std::size_t{1} << 20, '\n');
    put("long.hex", Bytes(long_text.begin(), long_text.end()));
    // The first line takes 16 bytes with its line end. Reading stops after 1048576 bytes, so
    // 1048576 - 16 empty lines follow it, and the next line is number 1048562.
    const std::string long_line = std::to_string((std::size_t{1} << 20) - 16 + 2);
    const Bytes before = whole_buffer();
    for (const auto& [name, message] :
         {std::pair<std::string, std::string>{"bad.hex", "HEX file << bad.hex >> line 2 : bad checksum !\n"},
          {"long.hex", "HEX file << long.hex >> line " + long_line + " : file too long !\n"}}) {
        console.screen.clear();
        EXPECT_EQ(load_image_file(buffer, console, name), 0);
        EXPECT_EQ(console.screen, message);
        // A refused HEX file leaves the buffer as it was, including the positions that its good
        // records name.
        EXPECT_EQ(whole_buffer(), before);
        EXPECT_EQ(buffer.image_length, 10);
        EXPECT_EQ(buffer.sum0, expected_sum(pattern(10, 100), 10));
    }
}

TEST_F(ImageFileTest, RawImageWhoseFirstByteIsAColonLoadsRaw) {
    // 3AH is ADDC A,R2: an 8051 image may well begin with it.
    const Bytes code = {0x3A, 0x30, 0x32, 0x0D, 0x0A, 0xFF, 0x00};
    // The first five bytes are the text ":02" and a line end, like the start of a HEX file. The
    // load must neither refuse it nor drop bytes: all seven arrive unchanged.
    put("colon.rom", code);
    EXPECT_EQ(load_image_file(buffer, console, "colon.rom"), 1);
    EXPECT_EQ(buffer.image_length, code.size());
    EXPECT_EQ(buffer_bytes(0, code.size()), code);
}

TEST_F(ImageFileTest, SaveWritesIntelHexForHexNamesAndLoadsBackTheSame) {
    const Bytes image = pattern(4096);
    put("src.rom", image);
    ASSERT_EQ(load_image_file(buffer, console, "src.rom"), 1);
    buffer.file_name = "src.rom";
    const std::uint16_t sum0 = buffer.sum0;
    // The second name checks that the ending is recognised in capitals too, and that .IHX selects
    // the same format as .hex.
    for (const char* name : {"out.hex", "OUT.IHX"}) {
        SCOPED_TRACE(name);
        console.screen.clear();
        save_as(name);
        EXPECT_EQ(console.screen, std::string("SAVE file ..........Please input file name ? ") +
                                      name + "\nSave file ok .......\n");
        const Bytes saved = contents(name);
        const std::string text(saved.begin(), saved.end());
        // A full record has 45 characters: the colon, 2 for the count, 4 for the address, 2 for
        // the type, 32 for 16 data bytes, 2 for the checksum, then CR and LF. Count and data add
        // up to 388H, so the checksum is 100H - 88H = 78H.
        EXPECT_EQ(text.substr(0, 45), ":10000000030A11181F262D343B424950575E656C78\r\n");
        EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");
        // 4096 bytes at 16 to a record make 256 lines, and the end record is one more.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4096 / 16 + 1);

        // The image is wiped from the buffer first, so the comparison below can only succeed with
        // bytes that came from the saved file.
        std::fill(buffer.data(), buffer.data() + code_buffer_size, untouched);
        ASSERT_EQ(load_image_file(buffer, console, name), 1);
        EXPECT_EQ(buffer.image_length, 4096);
        EXPECT_EQ(buffer_bytes(0, 4096), image);
        EXPECT_EQ(buffer.sum0, sum0);
    }
}

}  // namespace
}  // namespace karvo
