#include "platform/forms/shape.h"

#include <QPainter>

namespace forms {

Shape::Shape(QWidget* parent)
    : Control(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    makeWindowless();
}

void Shape::setBorderColor(std::uint32_t colour)
{
    m_borderColor = colour;
    update();
}

void Shape::setBorderWidth(int pixels)
{
    m_borderWidth = pixels;
    update();
}

void Shape::setBorderStyle(int style)
{
    m_borderStyle = style;
    update();
}

void Shape::setBackStyle(int style)
{
    m_backStyle = style;
    update();
}

void Shape::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    update();
}

void Shape::setFillStyle(int style)
{
    m_fillStyle = style;
    update();
}

void Shape::setFillColor(std::uint32_t colour)
{
    m_fillColor = colour;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect area = rect();
    if (m_backStyle != 0) {
        painter.fillRect(area, toQColor(m_backColor));
    }
    if (m_fillStyle == 0) {
        painter.fillRect(area, toQColor(m_fillColor));
    }
    if (m_borderStyle == 0 || m_borderWidth <= 0) {
        return;
    }
    const int w = qMin(m_borderWidth, qMax(1, qMin(area.width(), area.height())));
    const QColor colour = toQColor(m_borderColor);
    if (m_borderStyle == 1 || m_borderStyle == 6) {
        // Whole pixels inside the bounds, so the outline is exactly BorderWidth pixels wide.
        painter.fillRect(QRect(0, 0, area.width(), w), colour);
        painter.fillRect(QRect(0, area.height() - w, area.width(), w), colour);
        painter.fillRect(QRect(0, 0, w, area.height()), colour);
        painter.fillRect(QRect(area.width() - w, 0, w, area.height()), colour);
        return;
    }
    static const Qt::PenStyle styles[] = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                          Qt::DashDotDotLine};
    QPen pen(colour, 1, styles[qBound(2, m_borderStyle, 5) - 2]);
    painter.setPen(pen);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

} // namespace forms
