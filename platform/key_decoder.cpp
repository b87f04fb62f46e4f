#include "platform/key_decoder.h"

#include <cstddef>

#include "platform/console.h"

namespace karvo {
namespace {

// Bytes of the escape sequences (ECMA-48 layout).
constexpr unsigned char byte_nul = 0x00;
constexpr unsigned char byte_escape = 0x1B;
constexpr unsigned char csi_introducer = '[';   // ESC [
constexpr unsigned char ss3_introducer = 'O';   // ESC O
constexpr unsigned char linux_function = '[';   // ESC [ [ A..E: linux console F1..F5
constexpr unsigned char parameter_first = 0x30;  // digits ; < = > ?
constexpr unsigned char parameter_last = 0x3F;
constexpr unsigned char intermediate_first = 0x20;
constexpr unsigned char intermediate_last = 0x2F;
constexpr unsigned char final_first = 0x40;
constexpr unsigned char final_last = 0x7E;
constexpr unsigned char vt_key_final = '~';  // CSI n ~

// No key a terminal sends has more parameter bytes than "CSI 21;16~"; a
// longer sequence is consumed to its end and dropped.
constexpr std::size_t parameters_max = 8;

bool is_parameter(unsigned char c) { return c >= parameter_first && c <= parameter_last; }
bool is_intermediate(unsigned char c) { return c >= intermediate_first && c <= intermediate_last; }
bool is_final(unsigned char c) { return c >= final_first && c <= final_last; }

// The scan code for a letter final byte (CSI and SS3 alike), or 0.
int letter_scan_code(unsigned char final_byte) {
    switch (final_byte) {
        case 'A': return key::scan_up;
        case 'B': return key::scan_down;
        case 'C': return key::scan_right;
        case 'D': return key::scan_left;
        case 'H': return key::scan_home;
        case 'F': return key::scan_end;
        case 'P': return key::scan_f1;
        case 'Q': return key::scan_f1 + 1;
        case 'R': return key::scan_f1 + 2;
        case 'S': return key::scan_f1 + 3;
        default: return 0;
    }
}

// The scan code for "CSI n ~" (VT220, xterm, linux console, tmux, rxvt), or 0.
int vt_scan_code(int n) {
    switch (n) {
        case 1: case 7: return key::scan_home;
        case 2: return key::scan_insert;
        case 3: return key::scan_delete;
        case 4: case 8: return key::scan_end;
        case 5: return key::scan_page_up;
        case 6: return key::scan_page_down;
        case 11: case 12: case 13: case 14: case 15:  // F1..F5
            return key::scan_f1 + (n - 11);
        case 17: case 18: case 19: case 20: case 21:  // F6..F10
            return key::scan_f1 + 5 + (n - 17);
        case 23: return key::scan_f11;
        case 24: return key::scan_f12;
        default: return 0;
    }
}

// The leading number of "n;m" parameters (missing: default_value), or -1
// when they hold anything but digits and semicolons. The modifier after the
// semicolon is ignored: Ctrl-Up acts as Up.
int leading_number(const std::string& parameters, int default_value) {
    int n = -1;
    for (const char c : parameters) {
        if (c == ';') break;
        if (c < '0' || c > '9') return -1;
        n = (n < 0 ? 0 : n * 10) + (c - '0');
    }
    for (const char c : parameters)
        if (c != ';' && (c < '0' || c > '9')) return -1;
    return n < 0 ? default_value : n;
}

}  // namespace

int KeyDecoder::take() {
    const int k = keys_.front();
    keys_.pop_front();
    return k;
}

void KeyDecoder::emit_extended(int scan_code) {
    keys_.push_back(key::extended);
    keys_.push_back(scan_code);
}

void KeyDecoder::drop_sequence() {
    state_ = State::ground;
    parameters_.clear();
    unusable_ = false;
}

void KeyDecoder::feed(unsigned char byte) {
    switch (state_) {
        case State::ground:
            if (byte == byte_escape) {
                state_ = State::escape;
            } else if (byte != byte_nul) {
                // A NUL byte (Ctrl-@) is dropped so that a key value 0 is
                // always the first half of an extended key.
                keys_.push_back(byte);
            }
            return;

        case State::escape:
            if (byte == csi_introducer) {
                state_ = State::csi;
            } else if (byte == ss3_introducer) {
                state_ = State::ss3;
            } else {
                // ESC and then an ordinary byte (Alt-x, or ESC typed ahead):
                // the ESC key, then the byte as typed.
                keys_.push_back(key::escape);
                state_ = State::ground;
                feed(byte);
            }
            return;

        case State::csi:
            if (byte == linux_function && parameters_.empty() && !unusable_) {
                state_ = State::csi_linux;
            } else if (is_parameter(byte)) {
                if (parameters_.size() < parameters_max)
                    parameters_ += static_cast<char>(byte);
                else
                    unusable_ = true;
            } else if (is_intermediate(byte)) {
                unusable_ = true;
            } else if (is_final(byte)) {
                finish_csi(byte);
            } else {
                // A byte that cannot be part of a sequence ends it unfinished.
                drop_sequence();
                feed(byte);
            }
            return;

        case State::csi_linux:
            if (is_final(byte) || is_parameter(byte) || is_intermediate(byte)) {
                if (byte >= 'A' && byte <= 'E') emit_extended(key::scan_f1 + (byte - 'A'));
                drop_sequence();
            } else {
                drop_sequence();
                feed(byte);
            }
            return;

        case State::ss3:
            if (is_parameter(byte)) {
                if (parameters_.size() < parameters_max)
                    parameters_ += static_cast<char>(byte);
                else
                    unusable_ = true;
            } else if (is_final(byte)) {
                finish_ss3(byte);
            } else {
                drop_sequence();
                feed(byte);
            }
            return;
    }
}

void KeyDecoder::finish_csi(unsigned char final_byte) {
    if (!unusable_) {
        if (final_byte == vt_key_final) {
            const int n = leading_number(parameters_, -1);
            if (const int scan = n > 0 ? vt_scan_code(n) : 0) emit_extended(scan);
        } else if (leading_number(parameters_, 1) == 1) {
            if (const int scan = letter_scan_code(final_byte)) emit_extended(scan);
        }
    }
    drop_sequence();
}

void KeyDecoder::finish_ss3(unsigned char final_byte) {
    // Old xterms put the modifier right after ESC O ("ESC O 5 A").
    if (!unusable_ && leading_number(parameters_, 1) >= 0) {
        if (const int scan = letter_scan_code(final_byte)) emit_extended(scan);
    }
    drop_sequence();
}

void KeyDecoder::input_paused() {
    if (state_ == State::escape) keys_.push_back(key::escape);
    drop_sequence();
}

}  // namespace karvo
