// The three devices the programmer handles and the selected one.
#pragma once

#include <array>
#include <cstdint>

#include "platform/console.h"

namespace karvo {

inline constexpr int page_size = 256;

struct Device {
    const char* device_name;
    std::uint16_t device_size;  // bytes of code memory
    std::uint16_t page_count;   // pages the page loops walk
};

// The 89C55's loops walk 128 pages (32 KB of addresses) although it holds
// only 20 KB; its addresses above 4FFFH read as erased.
inline constexpr std::array<Device, 3> device_table{{
    {"89C51", 4096, 16},
    {"89C52", 8192, 32},
    {"89C55", 20480, 128},
}};

class DeviceSelection {
public:
    // Menu key t: 89C51 -> 89C52 -> 89C55 -> 89C51.
    void cycle_chip_type();
    // The command-line run's device digit: '2' the 89C52, '5' the 89C55,
    // anything else the 89C51. Prints "Select << CHIP ... >>".
    void select_by_digit(char digit, Console& console);

    const Device& device() const { return device_table[chip_type]; }
    std::uint8_t chip_type = 0;
    std::uint16_t page_count = device_table[0].page_count;

private:
    void select(std::uint8_t type);
};

}  // namespace karvo
