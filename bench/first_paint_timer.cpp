// first_paint_timer PROGRAM [ARGUMENTS...]
// Starts the program with its standard output on a pipe, waits for the line its first-paint report
// writes, and prints the time from just before the spawn to that paint:
//   <milliseconds> <widgets>
// The program is then ended (SIGTERM, then SIGKILL) and reaped. Exit status 1 when no report comes
// within 30 seconds.
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kReportTimeoutMs = 30000;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Reads from fd until a whole line has come; empty when the time runs out or the pipe closes.
std::string readLine(int fd, int timeoutMs)
{
    std::string line;
    const long long deadline = monotonicNs() + static_cast<long long>(timeoutMs) * 1000000LL;
    while (line.find('\n') == std::string::npos) {
        const long long left = (deadline - monotonicNs()) / 1000000LL;
        if (left <= 0) {
            return {};
        }
        pollfd watched{fd, POLLIN, 0};
        const int ready = poll(&watched, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return {};
        }
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return {};
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.substr(0, line.find('\n'));
}

void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return 2;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);

    const long long started = monotonicNs();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[1], &actions, nullptr, argv + 1, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", argv[1], std::strerror(failed));
        return 2;
    }

    const std::string line = readLine(out[0], kReportTimeoutMs);
    endChild(pid);
    close(out[0]);

    long long paintedNs = 0;
    long long widgets = 0;
    if (std::sscanf(line.c_str(), "first_paint_ns=%lld widgets=%lld", &paintedNs, &widgets) != 2) {
        std::fprintf(stderr, "%s reported no first paint\n", argv[1]);
        return 1;
    }
    std::printf("%.2f %lld\n", static_cast<double>(paintedNs - started) / 1e6, widgets);
    return 0;
}
