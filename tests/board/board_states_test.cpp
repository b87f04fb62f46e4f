/*
 * Checks the board's programming and run states by the latch loads and waits they cause. The code
 * under test drives a RegisterBus over a RecordingPort, and steps() reduces the recorded port
 * events to Step entries that are compared with a written-out list. A select load carries the
 * whole latch, so the expected values show the bits that must stay as well as the one that
 * changes. The last test checks the mode codes alone, without a board.
 */
#include "board/board_states.h"

#include <gtest/gtest.h>

#include "platform/recording_port.h"
#include "support/fake_console.h"
#include "support/scripted_clock.h"

namespace karvo {
namespace {

using Events = std::vector<PortEvent>;

// What reached the select latch, and which waits, in order; bus latch loads
// appear as "bus" entries. Control clocks are checked by the bus tests.
struct Step {
    enum Kind { select, bus, wait, delay } kind;
    std::uint32_t value;
    bool operator==(const Step& o) const { return kind == o.kind && value == o.value; }
};
std::ostream& operator<<(std::ostream& out, const Step& s) {
    // Indexed by Step::kind, so the order must match the enum.
    static const char* names[] = {"select", "bus", "wait", "delay"};
    return out << names[s.kind] << " " << std::hex << s.value;
}

std::vector<Step> steps(const Events& events) {
    std::vector<Step> out;
    std::optional<std::uint8_t> data;
    for (const PortEvent& e : events) {
        switch (e.kind) {
        case PortEvent::Kind::out_data: data = static_cast<std::uint8_t>(e.value); break;
        case PortEvent::Kind::out_control:
            // The clock value picks the latch, and the last data write gives what it takes;
            // control 0x00 adds no step. A data write must come before the first clock, or the
            // optional is still empty.
            if (e.value == 0x01) out.push_back({Step::select, *data});
            if (e.value == 0x02) out.push_back({Step::bus, *data});
            break;
        case PortEvent::Kind::wait: out.push_back({Step::wait, e.value}); break;
        case PortEvent::Kind::delay: out.push_back({Step::delay, e.value}); break;
        case PortEvent::Kind::in_status: break;
        }
    }
    return out;
}

struct StatesFixture : ::testing::Test {
    RecordingPort port;
    RegisterBus bus{port};
    test::ScriptedClock clock{{0}, {}};
    DelayUnit delay{clock, port};
    test::FakeConsole console;
};

TEST_F(StatesFixture, ProgrammingStateFromPowerUpIsFourLatchLoads) {
    enter_programming_state(bus);
    const std::vector<Step> expected = {
        {Step::select, 0x00}, {Step::select, 0x00}, {Step::select, 0x40}, {Step::select, 0x40}};
    EXPECT_EQ(steps(port.events), expected);
}

TEST_F(StatesFixture, ProgrammingStateKeepsTheClockBits) {
    bus.load_select_latch(0xBF);
    for (int b : {0, 1, 2, 3, 4, 5, 7}) bus.set_select_bit(b);
    bus.clear_select_bit(6);
    enter_programming_state(bus);
    // Bits 0 to 3 clock the registers and stay as they are; bits 4, 5 and 7 are cleared and bit 6
    // is set, so BFH becomes 4FH.
    EXPECT_EQ(bus.select_shadow(), 0x4F);
}

TEST_F(StatesFixture, AddressHighToggleEndsAt80H) {
    enter_programming_state(bus);
    port.clear();
    toggle_address_high(bus, delay);
    const std::vector<Step> one_load_00 = {
        {Step::bus, 0x00}, {Step::select, 0x44}, {Step::select, 0x40}, {Step::select, 0x44}};
    std::vector<Step> expected;
    // Two rounds of 00H and 80H with five steps per value: the bus load, select bit 2 high, low
    // and high, and a wait. The last load leaves 80H in the register.
    for (int cycle = 0; cycle < 2; ++cycle) {
        for (std::uint8_t v : {0x00, 0x80}) {
            expected.push_back({Step::bus, v});
            expected.push_back({Step::select, 0x44});
            expected.push_back({Step::select, 0x40});
            expected.push_back({Step::select, 0x44});
            expected.push_back({Step::wait, 70});
        }
    }
    EXPECT_EQ(steps(port.events), expected);
}

TEST_F(StatesFixture, RunSequenceReleasesTheChipAndLeavesTheCommandAlone) {
    enter_programming_state(bus);
    // Loading the command leaves its clock, bit 0, high, so the select latch goes from 40H to 41H.
    bus.set_command(0x87);  // as after a user break
    port.clear();
    enter_run_state(bus, delay, console);
    EXPECT_EQ(console.screen, "Reset ......\n");
    auto s = steps(port.events);
    // run line 0, then the toggle (20 steps), then the release (7).
    ASSERT_EQ(s.size(), 1u + 20u + 7u);
    EXPECT_EQ(s[0], (Step{Step::select, 0x41}));
    // Starting from 45H, bit 4 sets the read line and bit 7 the run line. Bit 6, the reset line,
    // then goes low, high and, after the 500 ms delay, low for good.
    const std::vector<Step> tail(s.begin() + 21, s.end());
    const std::vector<Step> expected = {{Step::select, 0x55}, {Step::select, 0xD5},
                                        {Step::wait, 10},     {Step::select, 0x95},
                                        {Step::select, 0xD5}, {Step::delay, 500}};
    ASSERT_EQ(tail.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<Step>(tail.begin(), tail.end() - 1), expected);
    EXPECT_EQ(tail.back(), (Step{Step::select, 0x95}));
    // Clocking in a new command takes bit 0 low and high again, so a latch that keeps it high
    // leaves 87H in the register.
    for (const Step& step : s)
        if (step.kind == Step::select) {
            EXPECT_TRUE(step.value & 0x01) << "command register not clocked";
        }
    // read line 1, reset 0, run 1, address-high clock at 1, command clock kept.
    EXPECT_EQ(bus.select_shadow(), 0x95);
}

TEST(ModeCodes, WriteModesHaveProgLowTwinsAtTwelveVolts) {
    // The twin is the same code with bit 7 cleared, as 87H and 07H.
    EXPECT_EQ(prog_low(mode_write_code), 0x07);
    EXPECT_EQ(prog_low(mode_chip_erase), 0x08);
    EXPECT_EQ(prog_low(mode_lock_bit_1), 0x0F);
    EXPECT_EQ(prog_low(mode_lock_bit_2), 0x0C);
    EXPECT_EQ(prog_low(mode_lock_bit_3), 0x0A);
    for (std::uint8_t code : {mode_write_code, mode_chip_erase, mode_lock_bit_1, mode_lock_bit_2,
                              mode_lock_bit_3})
        EXPECT_EQ(code & command_bit::ea_vpp, 0) << "12 V applied";
    for (std::uint8_t code : {mode_read_signature, mode_read_code})
        EXPECT_NE(code & command_bit::ea_vpp, 0);
}

}  // namespace
}  // namespace karvo
