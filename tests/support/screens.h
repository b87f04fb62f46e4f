// Splits console output into full screens at each clear-screen sequence.
#pragma once

#include <string>
#include <vector>

namespace karvo::test {

// Element 0 is the text before the first clear, even when empty, so n clears give n + 1 elements;
// the clear sequences themselves are dropped.
inline std::vector<std::string> split_screens(const std::string& output,
                                              const std::string& clear = "\x1b[H\x1b[2J") {
    std::vector<std::string> screens;
    std::size_t at = output.find(clear);
    if (at == std::string::npos) return {output};
    screens.push_back(output.substr(0, at));
    while (at != std::string::npos) {
        const std::size_t begin = at + clear.size();
        at = output.find(clear, begin);
        // With no further clear, the last screen runs to the end of the output and is empty if
        // nothing follows.
        screens.push_back(output.substr(begin, at == std::string::npos ? std::string::npos : at - begin));
    }
    return screens;
}

}  // namespace karvo::test
