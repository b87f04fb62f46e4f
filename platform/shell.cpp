#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace karvo {
namespace {

constexpr const char* shell_path = "/bin/sh";

// posix_spawn_file_actions_t, released at the end of the scope.
class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool ok() const { return ok_; }
    bool redirect(int from_fd, int to_fd) {
        if (from_fd == to_fd) return true;
        return posix_spawn_file_actions_adddup2(&actions_, from_fd, to_fd) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

int run_shell(const char* command, int input_fd, int output_fd) {
    FileActions actions;
    if (!actions.ok() || !actions.redirect(input_fd, STDIN_FILENO) ||
        !actions.redirect(output_fd, STDOUT_FILENO)) {
        std::fprintf(stderr, "karvo: cannot prepare %s for \"%s\"\n", shell_path, command);
        return -1;
    }
    char arg0[] = "sh";
    char arg1[] = "-c";
    char* const argv[] = {arg0, arg1, const_cast<char*>(command), nullptr};
    pid_t child = -1;
    const int error = posix_spawn(&child, shell_path, actions.get(), nullptr, argv, environ);
    if (error != 0) {
        std::fprintf(stderr, "karvo: cannot start %s: %s\n", shell_path, std::strerror(error));
        return -1;
    }
    // The command shares the terminal, so a Ctrl-C reaches it as well; the
    // child is reaped in any case before the program looks at the signal.
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace karvo
