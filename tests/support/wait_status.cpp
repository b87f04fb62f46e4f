// wait_status PID_FILE STATUS_FILE PROGRAM [ARGUMENT...]
//
// Runs PROGRAM in the foreground of the terminal it was started on, writes
// its pid to PID_FILE, waits for it and writes how it ended to STATUS_FILE:
// "exit N" or "signal N". A shell gives 128+N for both a death by signal N
// and an exit with code 128+N; this tells them apart. Both files appear
// whole (written under another name, then renamed).
//
// The termination signals and Ctrl-C reach the whole foreground group, so
// this process ignores them while it waits; the child starts with the
// default actions.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

bool write_file(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    std::FILE* file = std::fopen(part.c_str(), "w");
    if (!file) return false;
    const bool written = std::fputs(text.c_str(), file) >= 0;
    if (std::fclose(file) != 0 || !written) return false;
    return std::rename(part.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: wait_status PID_FILE STATUS_FILE PROGRAM [ARGUMENT...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child < 0) {
        std::perror("wait_status: fork");
        return 2;
    }
    if (child == 0) {
        execv(argv[3], argv + 3);
        std::perror("wait_status: exec");
        _exit(127);
    }
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal_number, SIG_IGN);
    if (!write_file(argv[1], std::to_string(child) + "\n")) std::perror("wait_status: pid file");

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("wait_status: waitpid");
            return 2;
        }
    }
    std::string how;
    if (WIFSIGNALED(status))
        how = "signal " + std::to_string(WTERMSIG(status));
    else
        how = "exit " + std::to_string(WEXITSTATUS(status));
    if (!write_file(argv[2], how + "\n")) {
        std::perror("wait_status: status file");
        return 2;
    }
    return 0;
}
