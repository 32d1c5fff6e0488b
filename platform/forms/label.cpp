#include "platform/forms/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

namespace forms {

Label::Label(QWidget* parent)
    : Control(parent)
{
    makeWindowless();
}

void Label::setCaption(const QString& caption)
{
    m_caption = caption;
    fitToText();
    update();
}

void Label::setAlignment(int alignment)
{
    m_alignment = alignment;
    update();
}

void Label::setAutoSize(bool on)
{
    m_autoSize = on;
    fitToText();
}

void Label::setBackStyle(int style)
{
    m_backStyle = style;
    update();
}

void Label::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    update();
}

void Label::setForeColor(std::uint32_t colour)
{
    m_foreColor = colour;
    update();
}

void Label::setBorderStyle(int style)
{
    m_borderStyle = style;
    fitToText();
    update();
}

void Label::setTextBaseline(int y)
{
    m_textBaseline = y;
    update();
}

void Label::fitToText()
{
    if (!m_autoSize) {
        return;
    }
    const QFontMetrics metrics(font());
    const QSize text = metrics.size(0, m_caption);
    const int border = m_borderStyle != 0 ? 2 : 0;
    setContentSize(text.width() + border, qMax(text.height(), metrics.height()) + border);
}

void Label::changeEvent(QEvent* event)
{
    Control::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitToText();
    }
}

void Label::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_backStyle != 0) {
        painter.fillRect(rect(), toQColor(m_backColor));
    }
    QRect area = rect();
    if (m_borderStyle != 0) {
        painter.setPen(toQColor(kSysWindowText));
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    Qt::Alignment align = Qt::AlignTop;
    switch (m_alignment) {
    case RightJustify:
        align |= Qt::AlignRight;
        break;
    case Center:
        align |= Qt::AlignHCenter;
        break;
    default:
        align |= Qt::AlignLeft;
        break;
    }
    if (m_textBaseline >= 0) {
        area.setTop(m_textBaseline - QFontMetrics(font()).ascent());
    }
    painter.setFont(font());
    painter.setPen(toQColor(m_foreColor));
    // One line as wide as the caption: what does not fit is cut off at the label's edges.
    painter.drawText(area, int(align) | Qt::TextDontClip, m_caption);
}

} // namespace forms
