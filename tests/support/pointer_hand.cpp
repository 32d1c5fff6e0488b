#include "pointer_hand.h"

#include <QAbstractButton>
#include <QCursor>
#include <QDialog>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int kCommandLimitMs = 30000;
constexpr auto kPoll = std::chrono::milliseconds(10);

} // namespace

Hand::Hand()
{
    qApp->installEventFilter(this);
}

Hand::~Hand()
{
    qApp->removeEventFilter(this);
}

bool Hand::eventFilter(QObject* watched, QEvent* event)
{
    // Installed after the platform layer's filter, so this one sees the moves that the layer hands
    // to the capture's holder.
    if (!watched->isWindowType()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseMove:
        m_lastMove = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        ++m_presses;
        break;
    case QEvent::MouseButtonRelease:
        ++m_releases;
        break;
    default:
        break;
    }
    return false;
}

void Hand::perform(const std::function<void()>& script)
{
    m_at = QCursor::pos();
    std::atomic<bool> done = false;
    std::thread worker([&] {
        script();
        // A failed script can leave a box open, and the test's thread inside its loop. A modal window
        // of the program's that runs no loop of its own (the settings window) may stay open.
        waitUntil(QStringLiteral("the boxes left open to close"), [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr) {
                dialog->reject();
            }
            return dialog == nullptr;
        });
        done = true;
    });
    // No limit here: every step of the hand has its own, so the script always ends.
    while (!done) {
        QTest::qWait(10);
    }
    worker.join();
}

bool Hand::ok() const
{
    std::lock_guard lock(m_mutex);
    return m_failure.isEmpty();
}

QString Hand::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

bool Hand::fail(const QString& why)
{
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty()) {
        m_failure = why;
    }
    return false;
}

bool Hand::run(const QStringList& command, QString* output, const QString& shownAs)
{
    const QString shown = shownAs.isEmpty() ? command.join(u' ') : shownAs;
    std::vector<std::string> args;
    for (const QString& arg : command) {
        args.push_back(arg.toStdString());
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return fail(QStringLiteral("no pipe for ") + shown);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, argv.front(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (error != 0) {
        ::close(pipeFds[0]);
        return fail(command.constFirst() + QStringLiteral(" could not be started"));
    }
    // The commands here print a line or two, far less than a pipe holds: read once it has ended.
    int status = 0;
    QElapsedTimer clock;
    clock.start();
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (clock.elapsed() > kCommandLimitMs) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ::close(pipeFds[0]);
            return fail(shown + QStringLiteral(" did not end"));
        }
        std::this_thread::sleep_for(kPoll);
    }
    QByteArray printed;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, n);
    }
    ::close(pipeFds[0]);
    if (output != nullptr) {
        *output = QString::fromLocal8Bit(printed);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return fail(shown + QStringLiteral(" failed"));
    }
    return true;
}

bool Hand::waitUntil(const QString& what, const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!onGui(condition)) {
        if (clock.elapsed() > timeoutMs) {
            return fail(QStringLiteral("waited %1 s for %2").arg(timeoutMs / 1000).arg(what));
        }
        std::this_thread::sleep_for(kPoll);
    }
    return true;
}

// Qt drops pointer events for a window that a modal one blocks, and another program's window on
// top takes them itself.
bool Hand::takesPointerAt(QPoint global) const
{
    QWidget* top = QApplication::topLevelAt(global);
    if (top == nullptr) {
        return false;
    }
    QWidget* modal = QApplication::activeModalWidget();
    return modal == nullptr || top == modal->window();
}

bool Hand::glideTo(QPoint to, int moves, Wait wait)
{
    const QPoint from = m_at;
    for (int i = 1; i <= moves && ok(); ++i) {
        const QPoint step = from + (to - from) * i / moves;
        if (step == m_at) {
            continue;
        }
        if (!run({QStringLiteral("xdotool"), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                  QString::number(step.x()), QString::number(step.y())})) {
            return false;
        }
        m_at = step;
        if (wait == Wait::UntilSeen) {
            waitUntil(QStringLiteral("the move to %1,%2 to arrive").arg(step.x()).arg(step.y()),
                      [this, step] { return m_lastMove == step || !takesPointerAt(step); });
        }
    }
    return ok();
}

bool Hand::waitSeen(const QString& what, int before, const int* counter)
{
    const QPoint at = m_at;
    return waitUntil(what, [this, at, before, counter] { return *counter > before || !takesPointerAt(at); });
}

bool Hand::press(int button, Wait wait)
{
    if (!ok()) {
        return false;
    }
    const int before = onGui([this] { return m_presses; });
    if (!run({QStringLiteral("xdotool"), QStringLiteral("mousedown"), QString::number(button)})) {
        return false;
    }
    return wait == Wait::No || waitSeen(QStringLiteral("the press to arrive"), before, &m_presses);
}

bool Hand::release(int button, Wait wait)
{
    if (!ok()) {
        return false;
    }
    const int before = onGui([this] { return m_releases; });
    if (!run({QStringLiteral("xdotool"), QStringLiteral("mouseup"), QString::number(button)})) {
        return false;
    }
    return wait == Wait::No || waitSeen(QStringLiteral("the release to arrive"), before, &m_releases);
}

bool Hand::click(int button)
{
    return press(button) && release(button);
}

bool Hand::type(const QString& text)
{
    return ok()
        && run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"),
                QStringLiteral("40"), QStringLiteral("--"), text});
}

bool Hand::typeSecret(const QString& text)
{
    return ok()
        && run({QStringLiteral("xdotool"), QStringLiteral("type"), QStringLiteral("--delay"),
                QStringLiteral("40"), QStringLiteral("--"), text},
               nullptr, QStringLiteral("xdotool typing a secret"));
}

bool Hand::key(const QString& keys)
{
    return ok()
        && run({QStringLiteral("xdotool"), QStringLiteral("key"), QStringLiteral("--delay"),
                QStringLiteral("40"), keys});
}
