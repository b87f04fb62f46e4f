/*
 * Changes the selected device; both routes end in select(), which keeps page_count matched to
 * chip_type.
 */
#include "chip/device_table.h"

namespace karvo {

void DeviceSelection::select(std::uint8_t type) {
    chip_type = type;
    page_count = device_table[type].page_count;
}

void DeviceSelection::cycle_chip_type() {
    std::uint8_t next = static_cast<std::uint8_t>(chip_type + 1);
    // After index 2 comes 0; select() itself does no range check.
    if (next == device_table.size()) next = 0;
    select(next);
}

void DeviceSelection::select_by_digit(char digit, Console& console) {
    std::uint8_t type = 0;
    if (digit == '2') type = 1;
    if (digit == '5') type = 2;
    select(type);
    console.print("Select << CHIP %s >>\n", device().device_name);
}

}  // namespace karvo
