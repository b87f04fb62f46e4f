/*
 * Checks RegisterBus write by write against the events of a RecordingPort. select_load and
 * bus_load spell out the four port writes of one latch load, and joining them with + gives the
 * traffic of a register load: the value into the bus latch, then the register's clock bit in the
 * select latch high, low and high. The comparison covers whole event lists, so an extra or missing
 * write fails too.
 */
#include "board/register_bus.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/recording_port.h"

namespace karvo {
namespace {

using Events = std::vector<PortEvent>;

// The select latch takes a value: data lines, then its clock 0, 1, 0.
Events select_load(std::uint8_t v) {
    return {ev::data(v), ev::control(0x00), ev::control(0x01), ev::control(0x00)};
}
Events bus_load(std::uint8_t v) {
    return {ev::data(v), ev::control(0x00), ev::control(0x02), ev::control(0x00)};
}
Events operator+(Events a, const Events& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct BusFixture : ::testing::Test {
    RecordingPort port;
    RegisterBus bus{port};
    // The select latch as start-up leaves it before its first command load.
    void preset_select(std::uint8_t value) {
        // The one bits are also set one at a time so that the shadow holds them, and the port is
        // cleared so that a test sees its own writes alone.
        bus.load_select_latch(value);
        for (int b = 0; b < 8; ++b)
            if (value & (1 << b)) bus.set_select_bit(b);
        port.clear();
    }
};

TEST_F(BusFixture, SetCommandAfterStartUpIsTheSixteenWrites) {
    preset_select(0x44);
    bus.set_command(0xC0);
    // Four latch loads of four writes make the sixteen. Bit 0 clocks the command register: 44H
    // becomes 45H, and bits 2 and 6 stay as they were.
    const Events expected = bus_load(0xC0) + select_load(0x45) + select_load(0x44) + select_load(0x45);
    EXPECT_EQ(port.events, expected);
    EXPECT_EQ(bus.select_shadow(), 0x45);
    EXPECT_EQ(bus.control_shadow(), 0x00);
}

TEST_F(BusFixture, EachRegisterPulsesItsOwnSelectBit) {
    struct Case {
        void (RegisterBus::*load)(std::uint8_t);
        std::uint8_t clock;
    };
    const Case cases[] = {{&RegisterBus::set_command, 0x01},
                          {&RegisterBus::set_address_low, 0x02},
                          {&RegisterBus::set_address_high, 0x04},
                          {&RegisterBus::set_data, 0x08}};
    for (const Case& c : cases) {
        // A new bus starts with its select shadow at 0, so the expected loads show the clock bit
        // alone.
        RecordingPort fresh;
        RegisterBus b(fresh);
        (b.*c.load)(0x5A);
        const Events expected = bus_load(0x5A) + select_load(c.clock) + select_load(0x00) +
                                select_load(c.clock);
        EXPECT_EQ(fresh.events, expected) << "clock bit " << int(c.clock);
    }
}

TEST_F(BusFixture, SettingABitAlreadySetStillLoadsTheLatch) {
    preset_select(0x10);
    bus.set_select_bit(4);
    EXPECT_EQ(port.events, select_load(0x10));
    bus.clear_select_bit(0);
    // Two loads of four writes, though neither call changed a bit.
    EXPECT_EQ(port.events.size(), 8u);
}

TEST_F(BusFixture, ReadChipByteAssemblesTwoHalves) {
    struct Case {
        std::uint8_t first, second, byte;
    };
    // Status bits 3 to 6 carry one half of the byte, the low half first: 50H gives AH and 08H
    // gives 1H, so 1AH. 87H reads as 0H, which shows that bit 7 and bits 0 to 2 are ignored.
    for (const Case& c : {Case{0x78, 0x78, 0xFF}, Case{0x87, 0x87, 0x00}, Case{0x50, 0x08, 0x1A}}) {
        port.clear();
        port.status_script = {c.first, c.second};
        EXPECT_EQ(bus.read_chip_byte(), c.byte);
        // The shadow is looked at after the read, when bit 5 is back at 1, so the load for the low
        // half has to be worked out by clearing it.
        const Events expected = select_load(bus.select_shadow() & ~0x20) + Events{ev::status(c.first)} +
                                select_load(bus.select_shadow()) + Events{ev::status(c.second)};
        EXPECT_EQ(port.events, expected);
        EXPECT_TRUE(bus.select_shadow() & 0x20) << "the nibble select rests at 1";
    }
}

TEST_F(BusFixture, ControlRegisterOnlyEverSeesTheTwoClocks) {
    bus.set_command(0x87);
    bus.set_address_low(0x12);
    bus.set_address_high(0x34);
    bus.set_data(0x56);
    port.status_default = 0x55;
    bus.read_chip_byte();
    for (const PortEvent& e : port.events)
        if (e.kind == PortEvent::Kind::out_control) {
            EXPECT_TRUE(e.value == 0x00 || e.value == 0x01 || e.value == 0x02) << e;
        }
}

TEST(LocatePrinterPort, TakesTheBaseFromTheBackendAndWritesNothing) {
    RecordingPort port;
    port.base = 0x278;
    RegisterBus bus(port);
    bus.locate_printer_port();
    ASSERT_TRUE(bus.lpt_ports().has_value());
    EXPECT_EQ(bus.lpt_ports()->data_port, 0x278);
    EXPECT_EQ(bus.lpt_ports()->status_port, 0x279);
    EXPECT_EQ(bus.lpt_ports()->control_port, 0x27A);
    EXPECT_TRUE(port.events.empty());

    // A second call without a base must drop the ports found before.
    port.base.reset();
    bus.locate_printer_port();
    EXPECT_FALSE(bus.lpt_ports().has_value());
}

}  // namespace
}  // namespace karvo
