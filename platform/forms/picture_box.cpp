#include "platform/forms/picture_box.h"

#include "platform/forms/picture_file.h"
#include "platform/handles.h"

#include <QPainter>

namespace forms {

PictureBox::PictureBox(QWidget* parent)
    : Control(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

win32::HWND PictureBox::hWnd()
{
    return win32::handleOf(this);
}

win32::HDC PictureBox::hDC()
{
    return win32::deviceContextOf(this);
}

void PictureBox::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    update();
}

void PictureBox::setForeColor(std::uint32_t colour)
{
    m_foreColor = colour;
    update();
}

void PictureBox::setBorderStyle(int style)
{
    m_borderStyle = style;
    fitToPicture();
    update();
}

void PictureBox::setPicture(const QPixmap& picture)
{
    m_picture.set(picture);
    fitToPicture();
    update();
}

void PictureBox::setPicture(const QString& path)
{
    setPicture(QPixmap(path));
    m_picture.cameFrom(path);
}

const QPixmap& PictureBox::pictureForScreen()
{
    // Asked again when the window moves to a screen of another ratio.
    return m_picture.forRatio(devicePixelRatioF());
}

void PictureBox::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToPicture();
}

void PictureBox::fitToPicture()
{
    if (!m_autoSize || m_picture.picture().isNull()) {
        return;
    }
    const int border = m_borderStyle != 0 ? 2 : 0;
    setContentSize(m_picture.picture().width() + border, m_picture.picture().height() + border);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(m_backColor));
    const int inset = m_borderStyle != 0 ? 1 : 0;
    if (!m_picture.picture().isNull()) {
        painter.drawPixmap(inset, inset, pictureForScreen());
    }
    if (m_borderStyle != 0) {
        painter.setPen(toQColor(kSysWindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace forms
