// The key mode of a terminal: no echo, no line buffering, Ctrl-C still
// interrupting, output still turning "\n" into a return to column 1. The
// object puts the terminal into key mode and always gives it back in the mode
// it found, also while the process is stopped with Ctrl-Z.
#pragma once

#include <memory>

namespace karvo {

class TerminalMode {
public:
    // Key mode on `fd` when it is a terminal; otherwise the object does
    // nothing. Fails (message, exit code 1) when a terminal refuses the mode.
    explicit TerminalMode(int fd);
    ~TerminalMode();  // the original mode again
    TerminalMode(TerminalMode&&) noexcept;
    TerminalMode& operator=(TerminalMode&&) noexcept;
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    bool is_terminal() const { return saved_ != nullptr; }

    // Called after a wait was interrupted by a signal, and from the key
    // test: a Ctrl-Z that has come in stops the process now, with the
    // terminal in its original mode; once continued, the key mode is set
    // again (the shell may have changed the mode meanwhile).
    void after_signal();
    // A Ctrl-Z waits to be acted on.
    bool stop_pending() const;

    // The original mode for the life of the object (a shell command runs
    // meanwhile), then key mode again.
    class Suspended {
    public:
        explicit Suspended(TerminalMode& mode);
        ~Suspended();
        Suspended(const Suspended&) = delete;
        Suspended& operator=(const Suspended&) = delete;

    private:
        TerminalMode& mode_;
    };

private:
    struct Saved;
    void set_original();
    void set_key_mode();

    std::unique_ptr<Saved> saved_;
};

}  // namespace karvo
