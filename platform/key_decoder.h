// Turns the bytes a terminal sends for the keyboard into PC key values: a
// plain byte is its own key, and the escape sequences of the cursor, editing
// and function keys become key::extended followed by the PC scan code, as a
// PC keyboard read delivers them. Pure: bytes in, keys out, no terminal.
#pragma once

#include <deque>
#include <string>

namespace karvo {

class KeyDecoder {
public:
    void feed(unsigned char byte);
    // No further byte came within the escape wait: a lone ESC is the ESC
    // key; a sequence cut short is dropped.
    void input_paused();
    // Inside an escape sequence: the next byte decides what it is.
    bool waiting() const { return state_ != State::ground; }

    bool has_key() const { return !keys_.empty(); }
    int peek() const { return keys_.front(); }
    int take();

private:
    enum class State { ground, escape, csi, csi_linux, ss3 };

    void finish_csi(unsigned char final_byte);
    void finish_ss3(unsigned char final_byte);
    void emit_extended(int scan_code);
    void drop_sequence();

    State state_ = State::ground;
    std::string parameters_;  // parameter bytes of the sequence under way
    bool unusable_ = false;   // intermediate bytes or too long: drop at its end
    std::deque<int> keys_;
};

}  // namespace karvo
