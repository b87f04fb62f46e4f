// The built program on the simulated board, run as a user would run it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/run_karvo.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    return bytes;
}

struct KarvoRun : ::testing::Test {
    karvo::test::TempFolder folder;

    void write(const char* name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    void write(const char* name, const std::vector<std::uint8_t>& bytes) const {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string read(const char* name) const { return karvo::test::read_whole(folder / name); }

    // Runs karvo in the folder with `arguments` and `keys` on its input;
    // `output` gets what it printed. The exit code.
    int karvo(const std::vector<std::string>& arguments, const char* output,
              const std::string& keys = "") const {
        const auto r = karvo::test::run_karvo(arguments, keys, folder.path);
        std::ofstream(folder / output, std::ios::binary) << r.out << r.err;
        return r.exit_code;
    }
};

TEST_F(KarvoRun, CommandLineRunProgramsTheFlashFileAndTheMenuReadsItBack) {
    const auto image = pattern(300);
    write("prog.rom", image);
    ASSERT_EQ(karvo({"--port", "sim,clock=virtual,flash=chip.bin", "prog.rom", "d"}, "out.txt"), 0)
        << read("out.txt");
    EXPECT_NE(read("out.txt").find("Program OK !!! "), std::string::npos) << read("out.txt");
    std::string expected(image.begin(), image.end());
    expected.resize(4096, '\xFF');
    ASSERT_EQ(read("chip.bin"), expected);

    // R reads the whole chip; a key; s saves the buffer under the name given
    // on the next line; a key; ESC ends the program.
    EXPECT_EQ(karvo({"--port", "sim,clock=virtual,flash=chip.bin"}, "menu.txt", "R.sread.bin\n.\x1b"), 0)
        << read("menu.txt");
    EXPECT_EQ(read("read.bin"), expected) << read("menu.txt");
    EXPECT_EQ(read("chip.bin"), expected);
}

TEST_F(KarvoRun, TwoIdenticalRunsGiveIdenticalScreensAndTraces) {
    write("prog.rom", pattern(40));
    for (const std::string n : {"1", "2"}) {
        fs::remove(folder / "chip.bin");
        EXPECT_EQ(karvo({"--port", "sim,clock=virtual,flash=chip.bin", "--trace", "trace" + n + ".txt",
                         "prog.rom", "d"},
                        ("out" + n + ".txt").c_str()),
                  0);
    }
    const std::string trace = read("trace1.txt");
    EXPECT_GT(trace.size(), 100000u);  // the erase, a blank check, 40 bytes and their read-back
    EXPECT_EQ(trace, read("trace2.txt"));
    EXPECT_NE(read("out1.txt").find("TIME elapse"), std::string::npos);
    EXPECT_EQ(read("out1.txt"), read("out2.txt"));
}

// With the virtual clock the erase pulse, 20480 byte writes and the reads
// cost no real waiting (the benchmarks measure how little); the whole device
// comes out programmed.
TEST_F(KarvoRun, AWholeAT89C55CycleOnTheVirtualClock) {
    const auto image = pattern(20480);
    write("big.rom", image);
    EXPECT_EQ(karvo({"--port", "sim,clock=virtual,chip=89c55,flash=chip.bin", "big.rom", "d", "5"}, "out.txt"), 0)
        << read("out.txt");
    EXPECT_EQ(read("chip.bin"), std::string(image.begin(), image.end()));
}

}  // namespace
