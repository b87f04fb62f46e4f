// A program running in a real terminal: a detached tmux session of 80x25
// (or a size given) on a server of its own (a private -L socket), typed at with send-keys and
// read back with capture-pane. The server is killed when the object goes.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace karvo::test {

// The text as one shell word.
inline std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command line; its standard output, and its exit status in `status`.
inline std::string shell_output(const std::string& command, int* status = nullptr) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return text;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
    const int result = pclose(pipe);
    if (status) *status = result;
    return text;
}

inline bool tmux_installed() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

class TmuxSession {
public:
    static constexpr int columns = 80;
    static constexpr int rows = 25;

    // Starts `command` (a shell command line) in `folder`, in a window of
    // `width` columns and `height` rows.
    TmuxSession(const std::filesystem::path& folder, const std::string& command, int width = columns,
                int height = rows)
        : socket_("karvo-test-" + std::to_string(getpid()) + "-" + std::to_string(next_number())),
          config_(folder / ".tmux.conf"),
          height_(height) {
        // No status line, so the pane is the whole window; a pane whose
        // program has ended stays, so its last screen can still be read.
        std::ofstream(config_) << "set -g status off\nset -g remain-on-exit on\n";
        started_ = run("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
                       " -c " + shell_quote(folder.string()) + " " + shell_quote(command));
        if (started_) socket_path_ = format("#{socket_path}");
    }
    ~TmuxSession() {
        run("kill-server");
        // The server leaves its socket file behind.
        std::error_code ignored;
        if (!socket_path_.empty()) std::filesystem::remove(socket_path_, ignored);
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    bool started() const { return started_; }

    // Resizes the window (and its pane) while the program runs; the program
    // sees SIGWINCH.
    bool resize(int width, int height) {
        if (!run("resize-window -x " + std::to_string(width) + " -y " + std::to_string(height)))
            return false;
        height_ = height;
        return true;
    }

    // A tmux command on this session's server; true when tmux accepted it.
    bool run(const std::string& arguments, std::string* output = nullptr) const {
        int status = 0;
        const std::string text = shell_output("env -u TMUX tmux -L " + socket_ + " -f " +
                                                  shell_quote(config_.string()) + " " + arguments +
                                                  " 2>/dev/null",
                                              &status);
        if (output) *output = text;
        return status == 0;
    }

    // Keys by tmux name ("Up", "Down", "IC", "Escape", "Enter"), one each.
    bool keys(const std::string& names) const { return run("send-keys " + names); }
    // Text typed as it stands.
    bool type(const std::string& text) const { return run("send-keys -l " + shell_quote(text)); }

    // The rows of the pane (25 unless sized otherwise), trailing spaces as
    // written kept.
    std::vector<std::string> screen() const {
        std::string text;
        run("capture-pane -p -N", &text);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        lines.resize(static_cast<std::size_t>(height_));
        return lines;
    }

    // Zero-based column and row of the cursor.
    std::pair<int, int> cursor() const {
        std::string text;
        run("display -p '#{cursor_x} #{cursor_y}'", &text);
        std::pair<int, int> at{-1, -1};
        std::istringstream(text) >> at.first >> at.second;
        return at;
    }

    std::string format(const std::string& variables) const {
        std::string text;
        run("display -p " + shell_quote(variables), &text);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // Polls the screen until `done` holds or `limit` has passed; the last
    // screen read goes to `last`.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& done,
                  std::vector<std::string>* last = nullptr,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto rows_now = screen();
            if (last) *last = rows_now;
            if (done(rows_now)) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    static int next_number() {
        static int number = 0;
        return ++number;
    }

    std::string socket_;
    std::filesystem::path config_;
    std::string socket_path_;
    int height_;
    bool started_ = false;
};

// The rows joined for a failure message.
inline std::string show(const std::vector<std::string>& screen) {
    std::string text;
    for (std::size_t r = 0; r < screen.size(); ++r)
        text += (r < 9 ? " " : "") + std::to_string(r + 1) + "|" + screen[r] + "|\n";
    return text;
}

}  // namespace karvo::test
