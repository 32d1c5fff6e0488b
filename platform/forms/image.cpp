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
    m_picture.set(picture);
    if (!m_stretch) {
        setContentSize(m_picture.picture().width(), m_picture.picture().height());
    }
    update();
}

void Image::setPicture(const QString& path)
{
    setPicture(QPixmap(path));
    m_picture.cameFrom(path);
}

const QPixmap& Image::pictureForScreen()
{
    // Asked again when the window moves to a screen of another ratio.
    return m_picture.forRatio(devicePixelRatioF());
}

void Image::setStretch(bool on)
{
    m_stretch = on;
    if (!m_stretch) {
        setContentSize(m_picture.picture().width(), m_picture.picture().height());
    }
    update();
}

void Image::paintEvent(QPaintEvent*)
{
    if (m_picture.picture().isNull()) {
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
