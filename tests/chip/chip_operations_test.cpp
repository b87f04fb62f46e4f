/*
 * Runs ChipOperations against a recorded port and checks the screen text, the buffer and the
 * decoded traffic. The chip's answers come from a fixed default status, a short script, or
 * chip_reads, which works out the address from the writes made so far. Traffic is decoded from the
 * select latch saved by reset_traffic, so a test with several cases calls that at the start of
 * each one. Expected lists hold register loads, status reads and waits in order.
 */
#include "chip/chip_operations.h"

#include <gtest/gtest.h>

#include <memory>

#include "board/board_states.h"
#include "platform/recording_port.h"
#include "support/fake_console.h"
#include "support/scripted_clock.h"
#include "support/traffic.h"

namespace karvo {
namespace {

using test::Load;

// A status value that reads as `byte`'s low half on bits 3..6 when the
// nibble select is 0, and the high half when it is 1, with bit 7 ready.
struct ChipFixture : ::testing::Test {
    RecordingPort port;
    RegisterBus bus{port};
    test::ScriptedClock clock{{0}, {}};
    DelayUnit delay{clock, port};
    test::FakeConsole console;
    DeviceSelection devices;
    CodeBuffer buffer;
    ChipOperations chip{bus, delay, console, devices, buffer};

    void SetUp() override {
        buffer.allocate_code_buffer(console);
        enter_programming_state(bus);
        reset_traffic();
        port.status_default = 0x78;  // every byte reads FFH, chip ready
    }
    // Chip bytes by address: answers each status read from the address
    // registers the board holds.
    void chip_reads(std::function<std::uint8_t(unsigned)> byte_at) {
        // Shared, because std::function needs a lambda it can copy, and the decoding must go on
        // from one status read to the next. It starts from start_select as it is now, so call
        // chip_reads after reset_traffic. What byte_at captures by reference must live as long as
        // the chip is read.
        auto decoder = std::make_shared<test::Decoder>(false, start_select);
        port.status_source = [this, byte_at, decoder] {
            decoder->catch_up(port.events);
            const auto& d = decoder->d;
            const unsigned address = d.registers[2] * 256u + d.registers[1];
            const std::uint8_t b = byte_at(address);
            const bool high = d.select & 0x20;
            // For 1AH the low half gives 50H and the high half 08H. Bit 7 is 0 in both, so a ready
            // poll answered from here ends at once.
            return static_cast<std::uint8_t>(((high ? b >> 4 : b) & 0x0F) << 3);
        };
    }
    // Forgets the traffic so far; the select latch as it stands is kept for
    // decoding what follows.
    void reset_traffic() {
        port.clear();
        // Without this the decoder could not know which clock bits were already high.
        start_select = bus.select_shadow();
    }
    test::Decoded traffic() const { return test::decode(port.events, false, start_select); }
    std::uint8_t start_select = 0;
};

TEST_F(ChipFixture, SignatureReadsThreeAddressesWithoutWaits) {
    // Pairs of halves, low one first: 70H is EH and 08H is 1H, so 1EH.
    port.status_script = {0x70, 0x08, 0x08, 0x28, 0x78, 0x78};  // 1EH, 51H, FFH
    chip.read_signature();
    EXPECT_EQ(console.screen,
              "Read (30H)=1EH  ATMEL      (31H)=51H 89C51 \n"
              "(30H)=1EH  -- ATMEL  data : 1EH  \n"
              "(31H)=51H or 52H     data : 51H \n"
              "(32H)=05H or FFH     data : FFH \n");
    const std::vector<Load> expected = {
        {Load::command, 0xC0},     {Load::address_low, 0x30}, {Load::address_high, 0x00},
        {Load::status, 0x70},      {Load::status, 0x08},      {Load::address_low, 0x31},
        {Load::status, 0x08},      {Load::status, 0x28},      {Load::address_low, 0x32},
        {Load::status, 0x78},      {Load::status, 0x78}};
    EXPECT_EQ(traffic().loads, expected);
    EXPECT_TRUE(traffic().select & 0x10) << "read line 1";
}

TEST_F(ChipFixture, SignatureBelow10HPrintsOneDigit) {
    // 28H and 00H are 5H and 0H; the byte 05H then prints without its leading zero.
    port.status_script = {0x70, 0x08, 0x08, 0x28, 0x28, 0x00};  // 32H = 05H
    chip.read_signature();
    EXPECT_NE(console.screen.find("data : 5H \n"), std::string::npos) << console.screen;
}

TEST_F(ChipFixture, BlankCheckOf89C55WalksAll128PagesAndAnnounces20480) {
    devices.cycle_chip_type();
    devices.cycle_chip_type();
    chip.blank_check();
    EXPECT_EQ(console.screen, "Read 20480 bytes and check blank ....\nBLANK check ok.....\n");
    EXPECT_EQ(chip.blank_ok, 1);
    const auto d = traffic();
    // 128 pages of 256 bytes are 32768 bytes, each read as two halves; the 20480 on the screen is
    // the device's size, not the number of bytes read.
    EXPECT_EQ(test::values_of(d, Load::status).size(), 2u * 32768u);
    EXPECT_EQ(test::values_of(d, Load::address_high).size(), 128u);
    EXPECT_EQ(d.registers[2], 127);
    EXPECT_EQ(test::values_of(d, Load::command), std::vector<std::uint32_t>{0xC3});
    EXPECT_EQ(d.loads[1], (Load{Load::wait, 10}));
}

TEST_F(ChipFixture, BlankCheckStopsAtTheFirstNonBlankByte) {
    struct Case {
        unsigned bad_address;
        std::size_t reads;
    };
    // The first and the last address of the 89C51; the count of reads includes the bad byte
    // itself.
    for (const Case c : {Case{0, 1}, Case{4095, 4096}}) {
        reset_traffic();
        console.screen.clear();
        chip_reads([&](unsigned a) { return a == c.bad_address ? 0x7F : 0xFF; });
        chip.blank_check();
        EXPECT_EQ(chip.blank_ok, 0);
        EXPECT_EQ(console.screen, "Read 4096 bytes and check blank ....\nNON BLANK !!!\n");
        EXPECT_EQ(test::values_of(traffic(), Load::status).size(), 2 * c.reads) << c.bad_address;
    }
}

TEST_F(ChipFixture, EraseIsALongProgLowPulseThenABlankCheck) {
    chip.erase_chip();
    const auto d = traffic();
    // Six loads cover the pulse, the return to C0H and the C3H with which the blank check begins;
    // its reads follow and are not compared here.
    const std::vector<Load> head(d.loads.begin(), d.loads.begin() + 6);
    const std::vector<Load> expected = {{Load::command, 0x08}, {Load::wait, 500},
                                        {Load::command, 0x88}, {Load::wait, 10},
                                        {Load::command, 0xC0}, {Load::command, 0xC3}};
    EXPECT_EQ(head, expected);
    EXPECT_EQ(console.screen,
              "Chip erased ....\nOver...... \nRead 4096 bytes and check blank ....\n"
              "BLANK check ok.....\n");
}

TEST_F(ChipFixture, ProgrammingWritesEachByteWithOnePulseAndShowsProgress) {
    struct Case {
        std::uint16_t length;
        const char* progress;  // what the loop prints before the final line
    };
    // A length of 50 shows progress once and 51 twice, at bytes 1 and 51, so the step is 50 bytes.
    // The closing line with the full length comes on top of these.
    const Case cases[] = {{0, ""},
                          {1, "\x1b[16;1HBYTE:1"},
                          {50, "\x1b[16;1HBYTE:1"},
                          {51, "\x1b[16;1HBYTE:1\x1b[16;1HBYTE:51"}};
    for (const Case& c : cases) {
        reset_traffic();
        console.screen.clear();
        buffer.image_length = c.length;
        for (unsigned k = 0; k < c.length; ++k) buffer[k] = static_cast<std::uint8_t>(k * 3);
        buffer.sum0 = byte_sum(buffer.data(), c.length);
        // This source answers the ready polls as well as the read back; its bit 7 is 0, so one
        // poll per byte is enough.
        chip_reads([&](unsigned a) { return static_cast<std::uint8_t>(a * 3); });
        EXPECT_EQ(chip.program_chip(), ProgramResult::verified) << c.length;
        const std::string expected_screen =
            "Programming " + std::to_string(c.length) + " BYTES code............\n" + c.progress +
            "\x1b[16;1HBYTE:" + std::to_string(c.length) + "\nTIME elapse : 0.0 second\nRead " +
            std::to_string(c.length) + " bytes ....\n";
        EXPECT_EQ(console.screen.substr(0, expected_screen.size()), expected_screen);
        EXPECT_NE(console.screen.find("Program OK !!! "), std::string::npos);

        const auto d = traffic();
        std::vector<Load> writes;  // from the write mode up to the resting code
        bool in_write = false;
        // The order of the tests matters: the first 87H turns in_write on after the push and so is
        // not stored itself, while the 87H that ends each write pulse is. C0H closes the span
        // before the verification's loads.
        for (const Load& l : d.loads) {
            if (l == Load{Load::command, 0xC0}) break;
            if (in_write) writes.push_back(l);
            if (l == Load{Load::command, 0x87}) in_write = in_write || writes.empty();
        }
        // The chip gets this wait once, after the switch to write mode. The high address is loaded
        // at the start of a page alone, so these short images load it once at most.
        std::vector<Load> expected = {{Load::wait, 100}};
        for (unsigned k = 0; k < c.length; ++k) {
            if (k % 256 == 0) expected.push_back({Load::address_high, k / 256});
            expected.push_back({Load::address_low, k % 256});
            expected.push_back({Load::data, static_cast<std::uint8_t>(k * 3)});
            expected.push_back({Load::command, 0x07});
            expected.push_back({Load::command, 0x87});
            expected.push_back({Load::status, port.status_default});
        }
        // Ready polls read whatever the source gave; compare kinds for them.
        ASSERT_EQ(writes.size(), expected.size()) << c.length;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (expected[i].kind == Load::status) {
                EXPECT_EQ(writes[i].kind, Load::status);
                EXPECT_EQ(writes[i].value & 0x80, 0u);
            } else {
                EXPECT_EQ(writes[i], expected[i]) << "step " << i << " of length " << c.length;
            }
        }
        EXPECT_EQ(d.registers[0], 0xC3) << "left by the verification";
    }
}

TEST_F(ChipFixture, ProgrammingStopsAtTheEndOfThePageRange) {
    buffer.image_length = 8192;  // with the 89C51's 16 pages
    chip.program_chip();
    const auto d = traffic();
    // 16 pages of 256 bytes end the writes at 4096, while the printed counts come from
    // image_length.
    EXPECT_EQ(test::values_of(d, Load::data).size(), 4096u);
    EXPECT_NE(console.screen.find("\x1b[16;1HBYTE:8192\n"), std::string::npos);
    EXPECT_NE(console.screen.find("Read 8192 bytes ....\n"), std::string::npos);
}

TEST_F(ChipFixture, AKeyWhileBusyBreaksProgrammingOff) {
    buffer.image_length = 100;
    // Bit 7 stays high, so the first byte never reads as finished and a key is the way out of the
    // poll.
    port.status_default = 0xF8;  // busy for ever
    console.key_after_tests = 3;
    EXPECT_EQ(chip.program_chip(), ProgramResult::user_break);
    EXPECT_EQ(console.screen, "Programming 100 BYTES code............\n     USER BREAK !!!\n");
    const auto d = traffic();
    // 87H has the PROG bit high, so the break comes after the pulse has ended, not in the middle
    // of it.
    EXPECT_EQ(d.registers[0], 0x87) << "left in write mode";
    EXPECT_FALSE(d.select & 0x10) << "read line stays 0";
    EXPECT_EQ(test::values_of(d, Load::status).size(), 3u);
    EXPECT_EQ(console.keys_read, 1) << "the key is taken";
    EXPECT_TRUE(console.keys.empty());
}

TEST_F(ChipFixture, AKeyIsNotSeenWhileTheChipAnswersReady) {
    buffer.image_length = 10;
    // The key is there from the start, but the keyboard is looked at while the chip is busy; here
    // each first poll reads ready, and the key stays queued.
    console.keys = {'q'};
    chip_reads([](unsigned) { return 0x00; });
    buffer.sum0 = 0;
    for (unsigned k = 0; k < 10; ++k) buffer[k] = 0;
    EXPECT_EQ(chip.program_chip(), ProgramResult::verified);
    EXPECT_EQ(console.keys.size(), 1u);
}

TEST_F(ChipFixture, VerifyCatchesWrongBytesWhoseSumStillMatches) {
    buffer.image_length = 4;
    const std::uint8_t file[] = {0x10, 0x20, 0x30, 0x40};
    std::copy(std::begin(file), std::end(file), buffer.data());
    buffer.sum0 = byte_sum(file, 4);
    // 21H + 2FH is 50H, as is 20H + 30H, so both sums are A0H and comparing sums alone would pass
    // this chip.
    const std::uint8_t chip_bytes[] = {0x10, 0x21, 0x2F, 0x40};  // same sum
    chip_reads([&](unsigned a) { return chip_bytes[a]; });
    EXPECT_FALSE(chip.verify_chip());
    EXPECT_EQ(console.screen,
              "Read 4 bytes ....\nRead back SUMS=00A0H    SUM0=00A0H\n"
              "DIFFER 2 BYTES  first at 0001H : buffer=20H  chip=21H\nProgram ERROR!!! \a");
    // Since the read replaces the buffer's bytes, the old value must be compared before it is
    // lost.
    EXPECT_EQ(buffer[1], 0x21) << "the buffer holds what was read";
    EXPECT_EQ(buffer.sum0, 0x00A0);
}

TEST_F(ChipFixture, VerifyOfNothingIsOk) {
    // The image length is still 0, so no byte is read and both sums are 0.
    chip.verify_chip();
    EXPECT_EQ(console.screen, "Read 0 bytes ....\nRead back SUMS=0000H    SUM0=0000H\nProgram OK !!! ");
    EXPECT_TRUE(test::values_of(traffic(), Load::status).empty());
}

TEST_F(ChipFixture, ReadAllTakesTheDeviceSize) {
    struct Case {
        int presses;
        std::uint16_t size;
        std::uint16_t sum;
        std::size_t pages;
    };
    // The chip reads FFH throughout and the sum keeps 16 bits: 4096 * 255 is FF000H, kept as
    // F000H, and 20480 * 255 is 4FB000H, kept as B000H. The pages are the size divided by 256.
    for (const Case& c : {Case{0, 4096, 0xF000, 16}, Case{1, 8192, 0xE000, 32},
                          Case{2, 20480, 0xB000, 80}}) {
        DeviceSelection d;
        for (int i = 0; i < c.presses; ++i) d.cycle_chip_type();
        devices = d;
        reset_traffic();
        console.screen.clear();
        // A marker value: the read must set sums and leave sum0 alone.
        buffer.sum0 = 0x1234;
        chip.read_chip_all();
        EXPECT_EQ(buffer.image_length, c.size);
        EXPECT_EQ(buffer.sums, c.sum);
        EXPECT_EQ(buffer.sum0, 0x1234);
        EXPECT_EQ(test::values_of(traffic(), Load::address_high).size(), c.pages);
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "Read %u bytes ....\nPlease wait ........\nRead back SUMS=%04XH    SUM0=1234H\n",
                      c.size, c.sum);
        EXPECT_EQ(console.screen, expected);
    }
}

TEST_F(ChipFixture, LockBitTwoWritesOnlyItsOwnCodes) {
    chip.write_lock_bit(2);
    // PROG is low for 500 wait units, then high with the same mode lines for 100, and the resting
    // code C0H follows.
    const std::vector<Load> expected = {{Load::command, 0x0C}, {Load::wait, 500},
                                        {Load::command, 0x8C}, {Load::wait, 100},
                                        {Load::command, 0xC0}};
    EXPECT_EQ(traffic().loads, expected);
    EXPECT_EQ(console.screen, "Write Lock Bit 2 ....\nOver...... \n");
    EXPECT_FALSE(traffic().select & 0x10) << "read line untouched";
}

}  // namespace
}  // namespace karvo
