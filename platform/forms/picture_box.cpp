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
    m_path.clear();
    m_drawn = QPixmap();
    m_drawnRatio = 0.0;
    m_picture = picture;
    fitToPicture();
    update();
}

void PictureBox::setPicture(const QString& path)
{
    setPicture(QPixmap(path));
    m_path = path;
}

const QPixmap& PictureBox::pictureForScreen()
{
    if (m_path.isEmpty()) {
        return m_picture;
    }
    // Asked again when the window moves to a screen of another ratio.
    const qreal ratio = devicePixelRatioF();
    if (ratio != m_drawnRatio) {
        m_drawn = loadPictureFor(m_path, ratio);
        m_drawnRatio = ratio;
    }
    return m_drawn;
}

void PictureBox::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToPicture();
}

void PictureBox::fitToPicture()
{
    if (!m_autoSize || m_picture.isNull()) {
        return;
    }
    const int border = m_borderStyle != 0 ? 2 : 0;
    setContentSize(m_picture.width() + border, m_picture.height() + border);
}

void PictureBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), toQColor(m_backColor));
    const int inset = m_borderStyle != 0 ? 1 : 0;
    if (!m_picture.isNull()) {
        painter.drawPixmap(inset, inset, pictureForScreen());
    }
    if (m_borderStyle != 0) {
        painter.setPen(toQColor(kSysWindowText));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace forms
