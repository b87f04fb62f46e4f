#include "board/board_states.h"

namespace karvo {

void enter_programming_state(RegisterBus& bus) {
    bus.clear_read_line();
    bus.clear_select_bit(select_bit::nibble);
    bus.set_select_bit(select_bit::reset_line);
    bus.clear_select_bit(select_bit::run_line);
}

void toggle_address_high(RegisterBus& bus, DelayUnit& delay) {
    for (int cycle = 0; cycle < 2; ++cycle) {
        bus.set_address_high(0x00);
        delay.wait_units(address_high_toggle_wait);
        bus.set_address_high(address_high_bit_7);
        delay.wait_units(address_high_toggle_wait);
    }
}

// The chip's RST gets a 500 ms high pulse between two lows; it is left low,
// with the run line high, so the chip runs. The command register keeps
// whatever the last operation left in it.
void enter_run_state(RegisterBus& bus, DelayUnit& delay, Console& console) {
    console.put_line("Reset ......");
    bus.clear_select_bit(select_bit::run_line);
    toggle_address_high(bus, delay);
    bus.set_read_line();
    bus.set_select_bit(select_bit::run_line);
    delay.wait_units(run_line_settle_wait);
    bus.clear_select_bit(select_bit::reset_line);
    bus.set_select_bit(select_bit::reset_line);
    delay.delay_ms(reset_pulse_ms);
    bus.clear_select_bit(select_bit::reset_line);
}

}  // namespace karvo
