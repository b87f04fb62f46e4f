// Runs the built karvo as a user's shell would: arguments, bytes on standard
// input (a file, so every key is there from the start and runs repeat
// exactly), a working folder; gives back the exit code and both outputs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace karvo::test {

struct RunResult {
    int exit_code = -1;   // the code given to exit, or -1
    int signal = 0;       // the signal that ended it, or 0
    bool timed_out = false;
    std::string out;
    std::string err;
};

inline std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// `wrapper` is a command put in front (setpriv, prlimit, ...), run by path.
inline RunResult run_karvo(const std::vector<std::string>& args, const std::string& input,
                           const std::filesystem::path& folder,
                           const std::vector<std::string>& wrapper = {},
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
    namespace fs = std::filesystem;
    const fs::path in_path = folder / ".karvo-stdin", out_path = folder / ".karvo-stdout",
                   err_path = folder / ".karvo-stderr";
    std::ofstream(in_path, std::ios::binary) << input;

    std::vector<std::string> argv_text(wrapper);
    argv_text.push_back(KARVO_BINARY);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const fs::path was = fs::current_path();
    fs::current_path(folder);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    fs::current_path(was);
    posix_spawn_file_actions_destroy(&actions);

    RunResult result;
    if (spawned != 0) return result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = read_whole(out_path);
    result.err = read_whole(err_path);
    fs::remove(in_path);
    fs::remove(out_path);
    fs::remove(err_path);
    return result;
}

// A fresh folder for one test, removed at the end.
struct TempFolder {
    TempFolder() {
        char pattern[] = "/tmp/karvo-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
    std::filesystem::path path;
};

}  // namespace karvo::test
