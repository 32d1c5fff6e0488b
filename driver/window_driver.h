// Drives the program's real windows the way a person does (for the tests and the benchmarks): pointer moves, presses and releases sent
// to the top-level window (so the pointer capture decides who gets them), and keys sent to the
// window (so they reach whatever has the focus).
#pragma once

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"
#include "platform/forms/app.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/image.h"
#include "windows/formAbout.h"
#include "windows/formMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace driver {

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Where a point of `widget` lies in its top-level window.
inline QPoint inWindow(QWidget* widget, QPoint local)
{
    return widget->mapTo(widget->window(), local);
}

inline QPoint centreOf(QWidget* widget)
{
    return inWindow(widget, widget->rect().center());
}

// Pointer moves into `widget`, ending in its middle, as a hand coming from elsewhere makes them. A
// flat button that was clicked last holds the capture: the first move lights it again and the next
// one, outside it, lets it go, so the moves after that reach `widget`.
inline void hover(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    for (int step = 1; step <= 3; ++step) {
        QTest::mouseMove(window, inWindow(widget, QPoint(step, step)));
    }
    QTest::mouseMove(window, centreOf(widget));
}

// Press and release in the middle of `widget`, with no move between them.
inline void pressAndRelease(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
{
    QWindow* window = widget->window()->windowHandle();
    const QPoint at = centreOf(widget);
    QTest::mousePress(window, button, {}, at);
    QTest::mouseRelease(window, button, {}, at);
}

inline void click(QWidget* widget)
{
    hover(widget);
    pressAndRelease(widget);
}

// Types the text into whatever has the focus in `form`: a key event for each character, Return
// for a line break.
inline void type(QWidget* form, const QString& text)
{
    QWindow* window = form->windowHandle();
    for (const QChar ch : text) {
        if (ch == u'\n') {
            QTest::keyClick(window, Qt::Key_Return);
        } else {
            QTest::keyClick(window, ch.toLatin1());
        }
    }
}

inline QWidget* editorOf(TextBox* field)
{
    return field->innerBox()->editor();
}

// The close image of a title bar.
inline QWidget* closeImageOf(FormControl* bar)
{
    return bar->findChild<forms::Image*>(QStringLiteral("imgCross"));
}

// Clicks OK on the modal message box once it is open and hands back what it showed.
struct ShownBox {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

inline void answerNextBox(ShownBox* shown)
{
    QTimer::singleShot(0, [shown] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            answerNextBox(shown);
            return;
        }
        shown->text = box->text();
        shown->title = box->windowTitle();
        shown->icon = box->icon();
        shown->buttons = int(box->buttons().size());
        box->buttons().constFirst()->click();
    });
}

// Opens a compose window as the program does and waits until it has the keyboard.
inline formMain* openComposeWindow()
{
    auto* window = new formMain;
    window->Show();
    window->activateWindow();
    // Tests that need the keyboard check isActiveWindow() themselves.
    static_cast<void>(QTest::qWaitForWindowActive(window));
    return window;
}

// Closes what a test left open and lets the next one start afresh: no window, no connection, an
// event loop that runs again.
inline void closeEverything(QPointer<formMain>& window)
{
    if (!window.isNull() && !window->isUnloaded()) {
        window->Unload();
    }
    forms::App::reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace driver
