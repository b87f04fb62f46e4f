// The built program on the simulated board, run as a user would run it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    return bytes;
}

struct KarvoRun : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("karvo-e2e-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void write(const char* name, const std::string& bytes) const {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    void write(const char* name, const std::vector<std::uint8_t>& bytes) const {
        write(name, std::string(bytes.begin(), bytes.end()));
    }
    std::string read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Runs karvo in the folder with `arguments`, stdin from `input` (a file
    // in the folder) or /dev/null, output to `output`. The exit code.
    int karvo(const std::string& arguments, const char* output, const char* input = nullptr) const {
        const std::string command = "cd '" + dir.string() + "' && '" KARVO_BINARY "' " + arguments +
                                    " < " + (input ? std::string(input) : "/dev/null") + " > " + output +
                                    " 2>&1; echo $? > exit_code.txt";
        if (std::system(command.c_str()) != 0) return -1;
        return std::stoi(read("exit_code.txt"));
    }
};

TEST_F(KarvoRun, CommandLineRunProgramsTheFlashFileAndTheMenuReadsItBack) {
    const auto image = pattern(300);
    write("prog.rom", image);
    ASSERT_EQ(karvo("--port sim,clock=virtual,flash=chip.bin prog.rom d", "out.txt"), 0)
        << read("out.txt");
    EXPECT_NE(read("out.txt").find("Program OK !!! "), std::string::npos) << read("out.txt");
    std::string expected(image.begin(), image.end());
    expected.resize(4096, '\xFF');
    ASSERT_EQ(read("chip.bin"), expected);

    // R reads the whole chip; a key; s saves the buffer under the name given
    // on the next line; a key; ESC ends the program.
    write("keys.txt", std::string("R.sread.bin\n.\x1b"));
    EXPECT_EQ(karvo("--port sim,clock=virtual,flash=chip.bin", "menu.txt", "keys.txt"), 0)
        << read("menu.txt");
    EXPECT_EQ(read("read.bin"), expected) << read("menu.txt");
    EXPECT_EQ(read("chip.bin"), expected);
}

TEST_F(KarvoRun, TwoIdenticalRunsGiveIdenticalScreensAndTraces) {
    write("prog.rom", pattern(40));
    const std::string arguments = "--port sim,clock=virtual,flash=chip.bin --trace ";
    for (const char* n : {"1", "2"}) {
        fs::remove(dir / "chip.bin");
        EXPECT_EQ(karvo(arguments + "trace" + n + ".txt prog.rom d", (std::string("out") + n + ".txt").c_str()),
                  0);
    }
    const std::string trace = read("trace1.txt");
    EXPECT_GT(trace.size(), 100000u);  // the erase, a blank check, 40 bytes and their read-back
    EXPECT_EQ(trace, read("trace2.txt"));
    EXPECT_NE(read("out1.txt").find("TIME elapse"), std::string::npos);
    EXPECT_EQ(read("out1.txt"), read("out2.txt"));
}

// With the virtual clock the erase pulse, 20480 byte writes and the reads
// cost no real waiting; a run that waited for them would take over 30 s.
TEST_F(KarvoRun, AWholeAT89C55CycleOnTheVirtualClockIsQuick) {
    const auto image = pattern(20480);
    write("big.rom", image);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(karvo("--port sim,clock=virtual,chip=89c55,flash=chip.bin big.rom d 5", "out.txt"), 0)
        << read("out.txt");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(read("chip.bin"), std::string(image.begin(), image.end()));
    // Under a second on an ordinary build; slack for sanitizer and debug builds.
    EXPECT_LT(seconds, 5.0);
    RecordProperty("seconds", std::to_string(seconds));
}

}  // namespace
