#include "platform/forms/form.h"

#include "platform/handles.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace forms {

Form::Form()
    : Control(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    setBackColor(m_backColor);
}

win32::HWND Form::hWnd()
{
    return win32::handleOf(this);
}

win32::HDC Form::hDC()
{
    return win32::deviceContextOf(this);
}

QString Form::Caption() const
{
    return windowTitle();
}

void Form::setCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void Form::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(colour));
    setPalette(palette);
}

void Form::setShowInTaskbar(bool on)
{
    m_showInTaskbar = on;
    setWindowFlag(Qt::Tool, !on);
}

QIcon Form::Icon() const
{
    return windowIcon();
}

void Form::setIcon(const QIcon& icon)
{
    setWindowIcon(icon);
}

void Form::setStartUpPosition(int position)
{
    m_startUpPosition = position;
}

void Form::Load()
{
    if (m_loaded || m_loading || m_unloaded) {
        return;
    }
    m_loading = true;
    Form_Load();
    m_loading = false;
    m_loaded = true;
    if (!m_unloaded) {
        placeAtStart();
        emit Loaded();
    }
}

void Form::placeAtStart()
{
    if (m_startUpPosition != CenterScreen && m_startUpPosition != CenterOwner) {
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->geometry();
    const int width = twipsToPixels(Width());
    const int height = twipsToPixels(Height());
    Move(pixelsToTwips(area.x() + (area.width() - width) / 2),
         pixelsToTwips(area.y() + (area.height() - height) / 2));
}

void Form::Show()
{
    setVisible(true);
}

void Form::Hide()
{
    setVisible(false);
}

void Form::setVisible(bool visible)
{
    if (visible) {
        if (m_unloaded) {
            return;
        }
        Load();
        if (m_unloaded) {
            return; // its Load unloaded it
        }
    }
    Control::setVisible(visible);
}

void Form::Unload()
{
    if (m_unloaded) {
        return;
    }
    std::int16_t cancel = 0;
    Form_Unload(cancel);
    if (cancel != 0 || m_unloaded) {
        return;
    }
    destroyWindow();
}

void Form::destroyForEnd()
{
    if (!m_unloaded) {
        destroyWindow();
    }
}

void Form::destroyWindow()
{
    m_unloaded = true;
    // Release a capture held inside the window before it goes, or the grab would outlive it.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr && isAncestorOf(grabber)) {
        grabber->releaseMouse();
    }
    Control::setVisible(false);
    emit Unloaded();
    // Deleted later: the handler that unloaded the window may be one of its own controls.
    deleteLater();
}

void Form::closeEvent(QCloseEvent* event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    event->ignore();
    Unload();
}

} // namespace forms
