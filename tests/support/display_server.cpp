#include "display_server.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFirstDisplay = 71;
constexpr int kLastDisplay = 79;
// A loaded machine can take its time to start a server; nothing here waits on a fixed delay.
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr auto kPoll = std::chrono::milliseconds(20);

DisplayServer* current = nullptr;

pid_t spawn(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test program killed on its time limit takes its servers with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Their chatter is not the test's output.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvp(argv.front(), argv.data());
        ::_exit(127);
    }
    return pid > 0 ? pid : 0;
}

// Reaps a child that has ended and forgets its number, so it is never signalled afterwards.
bool running(pid_t& pid)
{
    if (pid <= 0) {
        return false;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == 0) {
        return true;
    }
    pid = 0;
    return false;
}

void stop(pid_t& pid)
{
    if (pid <= 0) {
        return;
    }
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kStopLimit;
    while (running(pid)) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    pid = 0;
}

// The server listens once its socket accepts a connection.
bool accepts(int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Runs a command to its end; true when it exits with 0.
bool succeeds(const std::vector<std::string>& args)
{
    const pid_t pid = spawn(args);
    if (pid == 0) {
        return false;
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return false;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::unique_ptr<DisplayServer> DisplayServer::start(int preferred, Manager manager)
{
    auto server = std::make_unique<DisplayServer>();
    current = server.get();
    // A test given a block of displays of its own (above the shared ones) keeps to its five.
    const bool bolOwnBlock = preferred > kLastDisplay;
    const int intFirst = bolOwnBlock ? preferred : kFirstDisplay;
    const int intLast = bolOwnBlock ? preferred + 4 : kLastDisplay;
    for (int i = 0; i <= intLast - intFirst; ++i) {
        const int number = intFirst + (preferred - intFirst + i) % (intLast - intFirst + 1);
        if (server->startServer(number)) {
            server->m_failure.clear();
            ::setenv("DISPLAY", (":" + std::to_string(number)).c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::unsetenv("WAYLAND_DISPLAY");
            if (manager == WithWindowManager && !server->startWindowManager()) {
                server->m_failure = QStringLiteral("openbox did not start on :%1").arg(number);
            }
            return server;
        }
    }
    if (server->m_failure.isEmpty()) {
        server->m_failure
            = QStringLiteral("no display from :%1 to :%2 was free").arg(intFirst).arg(intLast);
    }
    return server;
}

bool DisplayServer::startServer(int number)
{
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        m_failure = QStringLiteral("Xvfb is missing (scripts/setup.sh installs it)");
        return false;
    }
    // A display another server answers on is taken; Xvfb itself clears a stale lock.
    if (accepts(number)) {
        return false;
    }
    // -noreset: a server resets each time its last client leaves, and refuses connections while it
    // does; the short-lived tools the tests run would meet that.
    m_server = spawn({"/usr/bin/Xvfb", ":" + std::to_string(number), "-screen", "0", "1024x768x24",
                      "-nolisten", "tcp", "-noreset"});
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (running(m_server)) {
        if (accepts(number)) {
            m_number = number;
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            m_failure = QStringLiteral("Xvfb :%1 did not start listening").arg(number);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    stop(m_server);
    return false;
}

DisplayServer::~DisplayServer()
{
    stop(m_windowManager);
    stop(m_server);
    if (!m_scratch.isEmpty()) {
        QDir(m_scratch).removeRecursively();
    }
    if (current == this) {
        current = nullptr;
    }
}

bool DisplayServer::ready()
{
    return current != nullptr && current->m_number != 0 && current->m_failure.isEmpty()
        && running(current->m_server);
}

QString DisplayServer::failure()
{
    if (current == nullptr) {
        return QStringLiteral("the display server was not registered before the application");
    }
    if (ready()) {
        return QString();
    }
    return !current->m_failure.isEmpty() ? current->m_failure : QStringLiteral("the X server has ended");
}

bool DisplayServer::startWindowManager()
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qp-openbox-XXXXXX"));
    scratch.setAutoRemove(false);
    m_scratch = scratch.path();
    // The user's own settings and caches stay out of it.
    const std::string home = m_scratch.toStdString();
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    m_windowManager = spawn({"openbox", "--sm-disable"});
    // It manages the screen once it has named itself on the root window.
    const auto until = std::chrono::steady_clock::now() + kStartLimit;
    while (running(m_windowManager)) {
        if (succeeds({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"})) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    stop(m_windowManager);
    return false;
}
