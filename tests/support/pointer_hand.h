// A person's hand on a real X display, for tests whose windows run on Qt's X platform in this
// process: the pointer glides in several moves, buttons go down and up and keys are typed, all
// through xdotool and the X server. The hand works from a thread of its own while the test's thread
// runs the event loop, so it carries on while a modal box runs a loop of its own; what it needs to
// know of the windows it asks the GUI thread, as a person looks at the screen.
//
// A script stops at its first failure; every later step does nothing, and a box it left open is
// closed so the test can end.
#pragma once

#include <QApplication>
#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>
#include <type_traits>

class Hand : public QObject
{
public:
    enum class Wait { UntilSeen, No };

    // On the GUI thread.
    Hand();
    ~Hand() override;
    // Runs the script on the hand's thread and handles events on this one until it ends.
    void perform(const std::function<void()>& script);

    // The steps of a script, on the hand's thread. Each returns false once the script has failed.
    // A glide ends at `to`; after each move the hand waits until the program has seen it, when it
    // lies over one of the program's windows that takes pointer events.
    bool glideTo(QPoint to, int moves = 6, Wait wait = Wait::UntilSeen);
    bool press(int button = 1, Wait wait = Wait::UntilSeen);
    bool release(int button = 1, Wait wait = Wait::UntilSeen);
    bool click(int button = 1);
    bool type(const QString& text);
    // Types a password, a token or a client secret: a failure names no text.
    bool typeSecret(const QString& text);
    // Presses and releases keys by their X names ("Tab", "Return").
    bool key(const QString& keys);
    // Waits until `condition`, run on the GUI thread, holds.
    bool waitUntil(const QString& what, const std::function<bool()>& condition, int timeoutMs = 30000);
    bool fail(const QString& why);

    // Runs `f` on the GUI thread (in whatever event loop runs there) and returns its result.
    template<class F> auto onGui(F f) -> decltype(f());

    bool ok() const;
    QString failure() const;
    QPoint position() const { return m_at; }
    // A program other than this one, started by the hand's thread and waited for. A failure names
    // the command, or `shownAs` in its place where one is given.
    bool run(const QStringList& command, QString* output = nullptr, const QString& shownAs = QString());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takesPointerAt(QPoint global) const;
    bool waitSeen(const QString& what, int before, const int* counter);

    QPoint m_at;
    // Written and read on the GUI thread only.
    QPoint m_lastMove;
    int m_presses = 0;
    int m_releases = 0;

    mutable std::mutex m_mutex;
    QString m_failure;
};

template<class F> auto Hand::onGui(F f) -> decltype(f())
{
    using Result = decltype(f());
    const auto how
        = QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(qApp, f, how);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            qApp, [&] { result = f(); }, how);
        return result;
    }
}
