#include "platform/forms/image.h"

#include "platform/forms/picture_file.h"

#include <QPainter>

namespace forms {

Image::Image(QWidget* parent)
    : Control(parent)
{
    makeWindowless();
}

void Image::setPicture(const QPixmap& picture)
{
    m_path.clear();
    m_drawn = QPixmap();
    m_drawnRatio = 0.0;
    m_picture = picture;
    if (!m_stretch) {
        setContentSize(m_picture.width(), m_picture.height());
    }
    update();
}

void Image::setPicture(const QString& path)
{
    setPicture(QPixmap(path));
    m_path = path;
}

const QPixmap& Image::pictureForScreen()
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

void Image::setStretch(bool on)
{
    m_stretch = on;
    if (!m_stretch) {
        setContentSize(m_picture.width(), m_picture.height());
    }
    update();
}

void Image::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull()) {
        return;
    }
    const QPixmap& picture = pictureForScreen();
    QPainter painter(this);
    if (m_stretch) {
        painter.drawPixmap(rect(), picture);
    } else {
        painter.drawPixmap(0, 0, picture);
    }
}

} // namespace forms
