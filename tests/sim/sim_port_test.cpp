/*
 * Checks what opening and dropping a simulated port does: loading the flash= file, writing it
 * back, refusing unusable ones, and choosing clock, I/O base and socket from the options. The
 * write-back happens when the board is destroyed, so the tests end the rig's life in an inner
 * block or by an exception before they read the file again. Refusals show as ProgramExit and a
 * message on standard error.
 */
#include "sim/sim_port.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/exit.h"
#include "platform/real_clock.h"
#include "platform/virtual_clock.h"
#include "sim_rig.h"

namespace karvo {
namespace {

namespace fs = std::filesystem;

// Gives a test its own folder under the system's temporary one. The test name is part of the
// folder name, and leftovers are removed before the test, so entries() counts just what this test
// put there.
struct FlashFile : ::testing::Test {
    fs::path dir;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("karvo-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const char* name) const { return (dir / name).string(); }
    static void write(const std::string& p, const std::vector<std::uint8_t>& bytes) {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a board opens it.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> read(const std::string& p) {
        // A file that does not exist reads as an empty vector, so a missing write-back shows up as
        // a mismatch.
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }
};

TEST_F(FlashFile, LoadedAtStartAndWrittenBackWhenTheBoardGoes) {
    const std::string chip_bin = path("chip.bin");
    std::vector<std::uint8_t> image(8192, 0xFF);
    image[0] = 0x02;
    image[0x1FFF] = 0x80;
    write(chip_bin, image);
    {
        test::SimRig rig("chip=89c52,flash=" + chip_bin);
        rig.select('2');
        EXPECT_EQ(rig.read_byte(0x0000), 0x02);
        EXPECT_EQ(rig.read_byte(0x1FFF), 0x80);
        // Program over the loaded bytes without an erase: cells AND.
        rig.load_image({0x03, 0x00});
        // Cell 0 holds 02H and stays so, since its bit 0 cannot go from 0 back to 1; 03H can
        // therefore not verify, and the result is not asked for.
        rig.ops.program_chip();
        // The flash file is not touched until the board goes.
        EXPECT_EQ(read(chip_bin), image);
    }
    image[0] = 0x02;  // 02H AND 03H
    image[1] = 0x00;
    EXPECT_EQ(read(chip_bin), image);
    EXPECT_EQ(entries(), 1u) << "a temporary file was left behind";
}

// Exits throw ProgramExit, so the board's destructor runs on every way out.
TEST_F(FlashFile, AMissingFileStartsBlankAndIsCreatedOnTheWayOut) {
    const std::string chip_bin = path("new.bin");
    try {
        // The rig lives inside the try block, so unwinding from exit_program destroys it, and with
        // it the board, before the file is read below.
        test::SimRig rig("flash=" + chip_bin);
        rig.ops.erase_chip();
        rig.load_image({0xAA, 0x55});
        rig.ops.program_chip();
        exit_program(0);
    } catch (const ProgramExit&) {
    }
    std::vector<std::uint8_t> expected(4096, 0xFF);
    expected[0] = 0xAA;
    expected[1] = 0x55;
    EXPECT_EQ(read(chip_bin), expected);
}

TEST_F(FlashFile, AFileOfAnotherSizeIsRefusedAndLeftAlone) {
    const std::string chip_bin = path("small.bin");
    // The size has to match exactly: a short file is not filled up with FFH to 4096 bytes.
    const std::vector<std::uint8_t> image(100, 0x12);
    write(chip_bin, image);
    ::testing::internal::CaptureStderr();
    int code = -1;
    try {
        open_sim_port("chip=89c51,flash=" + chip_bin);
    } catch (const ProgramExit& exit) {
        code = exit.code;
    }
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(message.find("flash=" + chip_bin + ": the file holds 100 bytes, the 89C51's code memory 4096"),
              std::string::npos)
        << message;
    EXPECT_EQ(read(chip_bin), image);
}

TEST_F(FlashFile, AFolderIsRefused) {
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(open_sim_port("flash=" + dir.string()), ProgramExit);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("cannot read the file"), std::string::npos) << message;
}

TEST(SimPort, ClockBaseAndSocketFollowTheOptions) {
    const OpenedPort plain = open_sim_port("");
    EXPECT_NE(dynamic_cast<RealClock*>(plain.clock.get()), nullptr);
    EXPECT_EQ(plain.port->io_base(), std::optional<std::uint16_t>(0x378));
    EXPECT_TRUE(plain.port->is_board());
    auto& board = dynamic_cast<sim::Board&>(*plain.port);
    ASSERT_NE(board.chip(), nullptr);
    EXPECT_EQ(board.chip()->size(), 4096);

    const OpenedPort other = open_sim_port("clock=virtual,base=0x278,empty");
    EXPECT_NE(dynamic_cast<VirtualClock*>(other.clock.get()), nullptr);
    EXPECT_EQ(other.port->io_base(), std::optional<std::uint16_t>(0x278));
    EXPECT_EQ(dynamic_cast<sim::Board&>(*other.port).chip(), nullptr);

    // Every access moves the board's clock on by one port cycle.
    const std::uint64_t before = other.clock->now_ns();
    // Two writes and one read make three port cycles. The exact difference can be asked for
    // because this port runs on the virtual clock; a real one would add the host's own time.
    other.port->write_data(0);
    other.port->write_control(0);
    other.port->read_status();
    EXPECT_EQ(other.clock->now_ns() - before, 3 * sim::port_cycle_ns);
}

}  // namespace
}  // namespace karvo
