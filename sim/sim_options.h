// The options of --port sim, the comma-separated text after "sim,".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_chip.h"

namespace karvo::sim {

struct CellFault {
    std::uint16_t address;
    std::uint8_t value;  // the value a stuck cell holds, or a flipped cell's mask
    bool operator==(const CellFault& o) const { return address == o.address && value == o.value; }
};

struct SimOptions {
    const ChipModel* chip = &at89c51;  // chip=89c51|89c52|89c55
    bool five_volt = false;            // vpp=5 (vpp=12 the default)
    bool empty = false;                // empty: no chip in the socket
    std::optional<std::string> flash;  // flash=PATH: the code memory's image file
    bool virtual_clock = false;        // clock=virtual|real
    std::uint16_t io_base = 0x378;     // base=0xNNN
    std::vector<CellFault> stuck;      // stuck=ADDR:VALUE, repeatable
    std::vector<CellFault> flipped;    // flip=ADDR:MASK, repeatable
};

// Fails (one line naming the option, exit code 1) on an unknown option, a bad
// value, a worn cell outside the chip, or chip options with "empty".
SimOptions parse_sim_options(const std::string& text);

}  // namespace karvo::sim
