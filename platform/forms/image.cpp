#include "platform/forms/image.h"

#include <QPainter>

namespace forms {

Image::Image(QWidget* parent)
    : Control(parent)
{
    makeWindowless();
}

void Image::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    if (!m_stretch) {
        setContentSize(m_picture.width(), m_picture.height());
    }
    update();
}

void Image::setPicture(const QString& path)
{
    setPicture(QPixmap(path));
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
    QPainter painter(this);
    if (m_stretch) {
        painter.drawPixmap(rect(), m_picture);
    } else {
        painter.drawPixmap(0, 0, m_picture);
    }
}

} // namespace forms
