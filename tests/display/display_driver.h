// What the tests on a real display share: the compose window opened on the X server, where things
// are on the screen, the colour the screen shows, and closing a message box by clicking its OK.
#pragma once

#include "support/display_server.h"
#include "support/pointer_hand.h"
#include "platform/forms/label.h"
#include "driver/window_driver.h"

#include <QAbstractButton>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>

#include <optional>

namespace display {

// The middle of `widget` on the screen.
inline QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

inline QString otherName()
{
    return QStringLiteral("qp-other-program");
}

// Another program on the display: xev in a window of its own, logging the pointer's events to a
// file.
class OtherProgram
{
public:
    bool start(QRect geometry)
    {
        m_process.setStandardOutputFile(m_folder.filePath(QStringLiteral("xev.log")));
        m_process.start(QStringLiteral("xev"),
                        {QStringLiteral("-name"), otherName(), QStringLiteral("-event"),
                         QStringLiteral("mouse"), QStringLiteral("-geometry"),
                         QStringLiteral("%1x%2+%3+%4")
                             .arg(geometry.width())
                             .arg(geometry.height())
                             .arg(geometry.x())
                             .arg(geometry.y())});
        m_geometry = geometry;
        return m_process.waitForStarted(10000) && QTest::qWaitFor([] { return isShown(); }, 30000);
    }

    ~OtherProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QRect geometry() const { return m_geometry; }

    // The root positions of the events of one kind ("MotionNotify", "ButtonPress") logged so far.
    QList<QPoint> logged(const QString& kind) const
    {
        QFile log(m_folder.filePath(QStringLiteral("xev.log")));
        if (!log.open(QIODevice::ReadOnly)) {
            return {};
        }
        // An event's first line names it; the next one carries "root:(x,y)".
        static const QRegularExpression event(
            QStringLiteral(R"((\w+) event,[^\n]*\n[^\n]*root:\((-?\d+),(-?\d+)\))"));
        QList<QPoint> found;
        const QString text = QString::fromLocal8Bit(log.readAll());
        for (auto it = event.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (match.captured(1) == kind) {
                found << QPoint(match.captured(2).toInt(), match.captured(3).toInt());
            }
        }
        return found;
    }

private:
    static bool isShown()
    {
        QProcess search;
        search.setStandardOutputFile(QProcess::nullDevice());
        search.start(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^") + otherName() + QStringLiteral("$")});
        return search.waitForFinished(30000) && search.exitStatus() == QProcess::NormalExit
            && search.exitCode() == 0;
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QRect m_geometry;
};

// A loaded machine can take its time to show a window.
constexpr int kShowLimitMs = 30000;

// The compose window as the program opens it, shown on the X server. Without a window manager the
// program activates it itself, so it has the keyboard too (hasKeyboard() waits for that).
inline formMain* openComposeWindow()
{
    // Moves one pixel apart must each reach the window, as they reach a person's program when
    // it keeps up; the X platform would otherwise merge the moves still queued.
    QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    auto* window = new formMain;
    window->Show();
    window->activateWindow();
    static_cast<void>(QTest::qWaitFor(
        [window] { return window->windowHandle() != nullptr && window->windowHandle()->isExposed(); },
        kShowLimitMs));
    return window;
}

inline bool hasKeyboard(QWidget* window)
{
    return QTest::qWaitFor([window] { return window->isActiveWindow(); }, kShowLimitMs);
}

// A point on the title bar itself, clear of its caption and its image buttons.
inline QPoint gripOf(FormControl* bar)
{
    auto* strip = bar->findChild<forms::Label*>(QStringLiteral("TitleBar"));
    return strip->mapToGlobal(QPoint(strip->height() * 3, strip->height() / 2));
}

// The message box that is open now, shown and drawn, or nullptr.
inline QMessageBox* openBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || box->windowHandle() == nullptr
        || !box->windowHandle()->isExposed()) {
        return nullptr;
    }
    return box;
}

// The screen's colour at a point, as the X server shows it.
inline QRgb screenColour(QPoint global)
{
    const QImage image
        = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return image.isNull() ? 0 : image.pixel(0, 0);
}

// Waits for a box to open, glides to its OK button and clicks it; true once the box has closed.
// The text it showed goes to `text`.
inline bool closeBoxWithTheMouse(Hand& hand, QString* text = nullptr)
{
    if (!hand.waitUntil(QStringLiteral("a message box to open"), [] { return openBox() != nullptr; })) {
        return false;
    }
    const std::optional<QPoint> ok = hand.onGui([text]() -> std::optional<QPoint> {
        QMessageBox* box = openBox();
        if (box == nullptr || box->buttons().isEmpty()) {
            return std::nullopt;
        }
        if (text != nullptr) {
            *text = box->text();
        }
        return centreOf(box->buttons().constFirst());
    });
    if (!ok) {
        return hand.fail(QStringLiteral("the box has no button"));
    }
    return hand.glideTo(*ok) && hand.click()
        && hand.waitUntil(
            QStringLiteral("the box to close after a click on OK"),
            [] { return QApplication::activeModalWidget() == nullptr; }, 20000);
}

} // namespace display
