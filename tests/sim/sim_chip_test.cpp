#include <gtest/gtest.h>

#include <algorithm>

#include "sim_rig.h"

namespace karvo {
namespace {

using test::SimRig;

// Distinct values per address, with both halves of each byte varying, so a
// swapped nibble or a wrong address register shows.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8) * 11 + 1);
    return bytes;
}

bool all_erased(const std::vector<std::uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; });
}

TEST(SimChip, SignaturePerChipAndProgrammingVoltage) {
    struct Case {
        const char* options;
        const char* device_line;
        const char* voltage_line;
    };
    const Case cases[] = {
        {"", "data : 51H \n", "data : FFH \n"},
        {"chip=89c52", "data : 52H \n", "data : FFH \n"},
        {"chip=89c55", "data : 55H \n", "data : FFH \n"},
        {"chip=89c51,vpp=5", "data : 51H \n", "data : 5H \n"},
        {"chip=89c55,vpp=5", "data : 55H \n", "data : 5H \n"},
    };
    for (const Case& c : cases) {
        SimRig rig(c.options);
        rig.ops.read_signature();
        const std::string& s = rig.console.screen;
        EXPECT_NE(s.find("(30H)=1EH  -- ATMEL  data : 1EH  \n"), std::string::npos) << c.options;
        EXPECT_NE(s.find(std::string("(31H)=51H or 52H     ") + c.device_line), std::string::npos)
            << c.options << "\n" << s;
        EXPECT_NE(s.find(std::string("(32H)=05H or FFH     ") + c.voltage_line), std::string::npos)
            << c.options << "\n" << s;
        // The rest of the signature area is unprogrammed, also at 31H of
        // another page.
        for (std::uint16_t address : {0x0000, 0x002F, 0x0033, 0x0131})
            EXPECT_EQ(rig.read_byte(address, mode_read_signature), 0xFF) << std::hex << address;
    }
}

TEST(SimChip, EraseMakesEveryChipBlankOverItsWholePageRange) {
    for (const char digit : {'1', '2', '5'}) {
        SimRig rig(digit == '1' ? "chip=89c51" : digit == '2' ? "chip=89c52" : "chip=89c55");
        rig.select(digit);
        // Only the device's last byte is programmed.
        std::vector<std::uint8_t> image(rig.chip().size(), 0xFF);
        image.back() = 0x7E;
        rig.chip().load_code(image);
        rig.ops.blank_check();
        EXPECT_EQ(rig.ops.blank_ok, 0) << digit;
        EXPECT_NE(rig.console.screen.find("NON BLANK !!!"), std::string::npos);

        rig.console.screen.clear();
        rig.ops.erase_chip();
        EXPECT_EQ(rig.ops.blank_ok, 1) << digit << rig.console.screen;
        EXPECT_NE(rig.console.screen.find("BLANK check ok....."), std::string::npos);
        EXPECT_TRUE(all_erased(rig.code()));
        EXPECT_EQ(rig.chip().erase_count(), 1u);
    }
}

TEST(SimChip, ProgrammedImageReadsBackWholeAndAboveTheDeviceReadsErased) {
    SimRig rig("chip=89c52");
    rig.select('2');
    const auto image = pattern(8192);
    rig.load_image(image);
    rig.ops.erase_chip();
    ASSERT_EQ(rig.ops.blank_ok, 1);
    EXPECT_EQ(rig.ops.program_chip(), ProgramResult::verified) << rig.console.screen;
    EXPECT_EQ(rig.code(), image);
    EXPECT_EQ(rig.chip().write_count(), 8192u);

    std::fill(rig.buffer.data(), rig.buffer.data() + 8192, 0);
    rig.ops.read_chip_all();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rig.buffer.data()));
    EXPECT_EQ(rig.read_byte(0x2000), 0xFF);
    EXPECT_EQ(rig.read_byte(0x8000), 0xFF);
}

// Flash cells can only lose bits: a second write without an erase ANDs.
TEST(SimChip, ProgrammingCannotSetAZeroBitBackToOne) {
    SimRig rig;
    rig.ops.erase_chip();
    rig.load_image({0x3C, 0x0F, 0x00});
    ASSERT_EQ(rig.ops.program_chip(), ProgramResult::verified);
    rig.load_image({0xA5, 0xF0, 0xFF});
    EXPECT_EQ(rig.ops.program_chip(), ProgramResult::verify_failed);
    EXPECT_EQ(rig.code()[0], 0x24);
    EXPECT_EQ(rig.code()[1], 0x00);
    EXPECT_EQ(rig.code()[2], 0x00);
    EXPECT_NE(rig.console.screen.find("Program ERROR!!! \a"), std::string::npos);
}

TEST(SimChip, LockBitsBlockWritesOrReadsUntilAnErase) {
    struct Case {
        int bit;
        std::uint8_t reads;  // what a code read of an erased chip returns
    };
    for (const Case c : {Case{1, 0xFF}, Case{2, 0x00}, Case{3, 0x00}}) {
        SimRig rig;
        rig.ops.erase_chip();
        rig.ops.write_lock_bit(c.bit);
        EXPECT_EQ(rig.chip().lock_bits(), 1u << (c.bit - 1)) << c.bit;
        EXPECT_EQ(rig.read_byte(0x0000), c.reads) << c.bit;
        // The signature stays readable.
        EXPECT_EQ(rig.read_byte(0x0031, mode_read_signature), 0x51);

        rig.load_image({0x12, 0x34});
        rig.ops.program_chip();
        EXPECT_TRUE(all_erased(rig.code())) << c.bit;
        EXPECT_EQ(rig.chip().write_count(), 0u);

        rig.ops.blank_check();
        EXPECT_EQ(rig.ops.blank_ok, c.reads == 0xFF ? 1 : 0) << c.bit;

        // Only an erase clears them; then the chip programs again.
        rig.ops.erase_chip();
        EXPECT_EQ(rig.chip().lock_bits(), 0u);
        EXPECT_EQ(rig.ops.blank_ok, 1);
        rig.load_image({0x12, 0x34});
        EXPECT_EQ(rig.ops.program_chip(), ProgramResult::verified) << c.bit;
    }
}

TEST(SimChip, EraseNeedsPROGLowForTenMilliseconds) {
    struct Case {
        std::uint64_t extra_low_ns;  // besides the one register load that raises PROG
        bool erased;
    };
    for (const Case c : {Case{9'900'000, false}, Case{10'000'000, true}}) {
        SimRig rig;
        rig.chip().load_code(std::vector<std::uint8_t>(4096, 0x00));
        rig.bus.set_command(prog_low(mode_chip_erase));
        rig.clock.account_ns(c.extra_low_ns);
        rig.bus.set_command(mode_chip_erase);
        EXPECT_EQ(all_erased(rig.code()), c.erased) << c.extra_low_ns;
    }
    // The program's own erase with a far too small delay unit: 500 units
    // of 10 spins each last 2.5 ms.
    SimRig rig;
    rig.chip().load_code(std::vector<std::uint8_t>(4096, 0x00));
    rig.delay.set_delay_unit(1);
    rig.ops.erase_chip();
    EXPECT_EQ(rig.ops.blank_ok, 0);
    EXPECT_EQ(rig.chip().erase_count(), 0u);
}

TEST(SimChip, StatusBit7IsBusyForTheByteWriteTime) {
    SimRig rig;
    rig.write_byte(0x0123, 0x5A);
    // The write cycle starts as PROG rises: when the select latch is clocked,
    // one port access (the clock going back to 0) before the load ends.
    const std::uint64_t started = rig.clock.now_ns() - sim::port_cycle_ns;
    const auto advance_to = [&](std::uint64_t t) { rig.clock.account_ns(t - rig.clock.now_ns()); };
    EXPECT_EQ(rig.bus.read_status() & status_bit::busy, status_bit::busy);
    // A pulse while the write runs is ignored.
    rig.write_byte(0x0124, 0x00);
    // Each status read costs one port cycle before the line is sampled.
    advance_to(started + sim::byte_write_ns - 2 * sim::port_cycle_ns);
    EXPECT_EQ(rig.bus.read_status() & status_bit::busy, status_bit::busy);
    advance_to(started + sim::byte_write_ns - sim::port_cycle_ns);
    EXPECT_EQ(rig.bus.read_status() & status_bit::busy, 0);
    EXPECT_EQ(rig.read_byte(0x0123), 0x5A);
    EXPECT_EQ(rig.read_byte(0x0124), 0xFF);
    EXPECT_EQ(rig.bus.read_status() & status_bit::busy, 0);
}

// A byte of 00H everywhere, so every FFH below comes from the undriven P0.
TEST(SimChip, StatusShowsFFWhereTheChipDoesNotDriveItsPort) {
    SimRig rig;
    rig.chip().load_code(std::vector<std::uint8_t>(4096, 0x00));
    EXPECT_EQ(rig.read_byte(0x0010), 0x00);
    EXPECT_EQ(rig.bus.read_status() & 0x07, 0);  // unconnected status bits

    rig.bus.clear_read_line();
    EXPECT_EQ(rig.bus.read_chip_byte(), 0xFF) << "read line 0";

    rig.bus.set_read_line();
    rig.bus.set_command(mode_write_code);
    EXPECT_EQ(rig.bus.read_chip_byte(), 0xFF) << "write mode";
    // Read-code lines with 12 V on EA/VPP are no mode at all.
    rig.bus.set_command(mode_read_code & ~command_bit::ea_vpp);
    EXPECT_EQ(rig.bus.read_chip_byte(), 0xFF) << "read code at 12 V";

    rig.bus.set_command(mode_read_code);
    rig.bus.clear_select_bit(select_bit::reset_line);
    EXPECT_EQ(rig.bus.read_chip_byte(), 0xFF) << "RST low";
    rig.bus.set_select_bit(select_bit::reset_line);
    EXPECT_EQ(rig.bus.read_chip_byte(), 0x00) << "RST high again";

    SimRig empty("empty");
    EXPECT_EQ(empty.board.chip(), nullptr);
    EXPECT_EQ(empty.read_byte(0x0010), 0xFF);
    empty.write_byte(0x0010, 0x00);
    EXPECT_EQ(empty.bus.read_status(), 0x78);  // FFH's halves, never busy
    empty.ops.read_signature();
    EXPECT_NE(empty.console.screen.find("(30H)=1EH  -- ATMEL  data : FFH  \n"), std::string::npos);
}

TEST(SimChip, StuckAndFlippedCells) {
    SimRig rig("stuck=10:5A,flip=0x20:81,stuck=0FFF:00");
    rig.ops.erase_chip();
    EXPECT_EQ(rig.ops.blank_ok, 0);  // the stuck cells never erase
    EXPECT_EQ(rig.read_byte(0x0010), 0x5A);
    EXPECT_EQ(rig.read_byte(0x0FFF), 0x00);
    EXPECT_EQ(rig.read_byte(0x0020), 0xFF);  // a flipped cell erases normally

    rig.load_image(std::vector<std::uint8_t>(0x30, 0x00));
    EXPECT_EQ(rig.ops.program_chip(), ProgramResult::verify_failed);
    EXPECT_EQ(rig.code()[0x10], 0x5A);
    EXPECT_EQ(rig.code()[0x20], 0x81);
    EXPECT_EQ(rig.code()[0x1F], 0x00);
    EXPECT_EQ(rig.code()[0x21], 0x00);
    EXPECT_NE(rig.console.screen.find("DIFFER 2 BYTES  first at 0010H"), std::string::npos)
        << rig.console.screen;
}

TEST(SimChip, RunStateIsRecordedAndReleasesTheChip) {
    SimRig rig;
    rig.chip().load_code(std::vector<std::uint8_t>(4096, 0x00));
    EXPECT_FALSE(rig.board.running());
    rig.bus.set_command(mode_read_code);
    enter_run_state(rig.bus, rig.delay, rig.console);
    EXPECT_TRUE(rig.board.running());
    // RST goes low twice: before and after its 500 ms pulse.
    EXPECT_EQ(rig.board.run_entries(), 2u);
    EXPECT_EQ(rig.board.command_register(), mode_read_code);
    EXPECT_EQ(rig.board.address() >> 8, 0x80);  // the address-high toggle's last load
    // Out of reset the chip no longer answers on the status lines.
    EXPECT_EQ(rig.bus.read_chip_byte(), 0xFF);

    const unsigned entries = rig.board.run_entries();
    enter_programming_state(rig.bus);
    EXPECT_FALSE(rig.board.running());
    EXPECT_EQ(rig.board.run_entries(), entries);
}

}  // namespace
}  // namespace karvo
