#include "platform/forms/app.h"

#include "platform/forms/form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace forms {

namespace {
bool ending = false;
} // namespace

void App::End()
{
    ending = true;
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    QList<QPointer<QWidget>> alive;
    for (QWidget* window : windows) {
        alive.append(window);
    }
    for (const QPointer<QWidget>& window : alive) {
        if (window.isNull()) {
            continue;
        }
        if (auto* form = qobject_cast<Form*>(window.data())) {
            form->destroyForEnd();
        } else if (window->isVisible()) {
            window->close();
        }
    }
    // Every running loop ends (a modal box's too); nothing after the handler's return runs.
    QCoreApplication::exit(0);
}

bool App::isEnding()
{
    return ending;
}

void App::reset()
{
    ending = false;
    // Leaving every loop marks the thread as quitting, and a loop started after that returns at
    // once. A short run of the application's own loop clears the mark.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

win32::HINSTANCE App::hInstance()
{
    return win32::appInstance();
}

QString App::EXEName()
{
    return QString::fromStdString(win32::appExeName());
}

} // namespace forms
