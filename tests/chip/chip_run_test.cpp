// The chip operations end to end: the built program on the simulated board,
// through the command-line run and through the menu.
#include <gtest/gtest.h>

#include <random>

#include "support/run_karvo.h"

namespace karvo {
namespace {

using test::read_whole;
using test::run_karvo;

std::string random_image(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

struct ChipRun : ::testing::Test {
    test::TempFolder folder;
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) { return read_whole(folder / name); }
};

TEST_F(ChipRun, CommandLineRunProgramsEachDevice) {
    struct Case {
        const char* chip;
        const char* digit;
        std::size_t device_size;
        std::size_t image_size;
    };
    for (const Case& c : {Case{"89c51", "1", 4096, 4096}, Case{"89c52", "2", 8192, 5000},
                          Case{"89c55", "5", 20480, 20480}}) {
        const std::string image = random_image(c.image_size, static_cast<unsigned>(c.device_size));
        write("image.rom", image);
        std::filesystem::remove(folder / "chip.bin");
        const auto r = run_karvo({std::string("--port=sim,clock=virtual,flash=chip.bin,chip=") + c.chip,
                                  "image.rom", "d", c.digit},
                                 "", folder.path);
        EXPECT_EQ(r.exit_code, 0) << c.chip << r.out << r.err;
        EXPECT_NE(r.out.find("Select << CHIP " + std::string(c.chip).replace(2, 1, "C") + " >>\n"),
                  std::string::npos);
        EXPECT_NE(r.out.find("BLANK check ok.....\nProgramming " + std::to_string(c.image_size) +
                             " BYTES code............\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Program OK !!! Reset ......\n"), std::string::npos) << r.out;
        std::string expected = image;
        expected.resize(c.device_size, '\xFF');
        EXPECT_EQ(read("chip.bin"), expected) << c.chip;
    }
}

TEST_F(ChipRun, FailuresOfTheCommandLineRunEndWithExitCodeOne) {
    write("image.rom", random_image(600, 7));
    struct Case {
        const char* what;
        std::string sim_options;
        std::string keys;
        const char* expected_text;
        bool released;
    };
    // A worn cell that stays 00H cannot be erased; a flipped cell fails the
    // verification.
    const Case cases[] = {
        {"not erasable", ",stuck=123:00", "", "NON BLANK !!!\n", false},
        {"one byte wrong", ",flip=1F:80", "", "Program ERROR!!! \a", true},
    };
    for (const Case& c : cases) {
        const auto r = run_karvo({"--port=sim,clock=virtual" + c.sim_options, "image.rom", "D"}, c.keys,
                                 folder.path);
        EXPECT_EQ(r.exit_code, 1) << c.what << r.out;
        EXPECT_NE(r.out.find(c.expected_text), std::string::npos) << c.what << r.out;
        EXPECT_EQ(r.out.find("Reset ......") != std::string::npos, c.released) << c.what;
    }
}

TEST_F(ChipRun, TwoFlippedCellsWithEqualSumsAreCaughtByTheByteComparison) {
    // 10H: 00H programmed comes out 01H; 11H: 01H comes out 00H.
    std::string image(0x20, '\x55');
    image[0x10] = '\x00';
    image[0x11] = '\x01';
    write("image.rom", image);
    const auto r = run_karvo({"--port=sim,clock=virtual,flip=10:01,flip=11:01", "image.rom", "d"}, "",
                             folder.path);
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_NE(r.out.find("Read back SUMS=09F7H    SUM0=09F7H\n"
                         "DIFFER 2 BYTES  first at 0010H : buffer=00H  chip=01H\n"
                         "Program ERROR!!! \a"),
              std::string::npos)
        << r.out;
}

TEST_F(ChipRun, MenuLoadProgramLockAndVerify) {
    const std::string image = random_image(8192, 52);
    write("image.rom", image);
    // t: 89C52; l with the name; a key; p programs; a key; 3 locks; a key;
    // r verifies (the lock makes reads fail); a key; ESC.
    // Keys from a file are never a key pressed while programming.
    const std::string keys = std::string("tlimage.rom\n.p.3.r.") + "\x1b";
    const auto r = run_karvo({"--port=sim,clock=virtual,chip=89c52,flash=chip.bin"}, keys, folder.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    const auto ok = r.out.find("Program OK !!! ");
    const auto lock = r.out.find("Write Lock Bit 3 ....\nOver...... \n");
    const auto error = r.out.find("Program ERROR!!! \a");
    ASSERT_NE(ok, std::string::npos) << r.out;
    ASSERT_NE(lock, std::string::npos);
    ASSERT_NE(error, std::string::npos);
    EXPECT_LT(ok, lock);
    EXPECT_LT(lock, error);
    EXPECT_EQ(read("chip.bin"), image);
}

TEST_F(ChipRun, ProgrammedFlashReadsBackByteForByte) {
    const std::string image = random_image(20480, 55);
    write("image.rom", image);
    const std::string port = "--port=sim,clock=virtual,chip=89c55,flash=chip.bin";
    auto r = run_karvo({port, "image.rom", "d", "5"}, "", folder.path);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // A fresh run: t twice selects the 89C55, R reads it, s saves it.
    r = run_karvo({port}, std::string("ttR.sback.rom\n.\x1b"), folder.path);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("Read 20480 bytes ....\nPlease wait ........\n"), std::string::npos);
    EXPECT_EQ(read("back.rom"), image);
}

}  // namespace
}  // namespace karvo
