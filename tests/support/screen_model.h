// What an 80x25 terminal shows after a stream of output: text with line
// feeds (which also return to column 1), ESC[H, ESC[2J, ESC[row;colH, bell
// and carriage return. Writing past column 80 wraps, a line feed on the last
// row scrolls; both are counted, so tests can see a layout that overflows.
#pragma once

#include <string>
#include <vector>

namespace karvo::test {

class ScreenModel {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    ScreenModel() { clear(); }

    void feed(const std::string& output) {
        for (std::size_t i = 0; i < output.size(); ++i) {
            const char c = output[i];
            if (c == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
                std::size_t j = i + 2;
                std::string params;
                while (j < output.size() && (isdigit(static_cast<unsigned char>(output[j])) || output[j] == ';'))
                    params += output[j++];
                if (j >= output.size()) break;
                escape(params, output[j]);
                i = j;
            } else if (c == '\n') {
                column_ = 0;
                line_feed();
            } else if (c == '\r') {
                column_ = 0;
            } else if (c == '\a') {
                ++bells;
            } else {
                if (column_ == columns) {
                    ++wraps;
                    column_ = 0;
                    line_feed();
                }
                grid_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_++)] = c;
            }
        }
    }

    // Row r (from 1) without trailing blanks.
    std::string row(int r) const {
        std::string text = grid_[static_cast<std::size_t>(r - 1)];
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    int cursor_row() const { return row_ + 1; }
    int cursor_column() const { return column_ + 1; }

    int wraps = 0;
    int scrolls = 0;
    int bells = 0;

private:
    void clear() { grid_.assign(rows, std::string(columns, ' ')); }
    void line_feed() {
        if (row_ + 1 < rows) {
            ++row_;
            return;
        }
        ++scrolls;
        grid_.erase(grid_.begin());
        grid_.push_back(std::string(columns, ' '));
    }
    void escape(const std::string& params, char final) {
        if (final == 'J' && params == "2") {
            clear();
        } else if (final == 'H') {
            int r = 1, c = 1;
            if (!params.empty()) std::sscanf(params.c_str(), "%d;%d", &r, &c);
            row_ = r - 1;
            column_ = c - 1;
        }
    }

    std::vector<std::string> grid_;
    int row_ = 0;
    int column_ = 0;
};

}  // namespace karvo::test
