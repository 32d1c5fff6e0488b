#include "platform/forms/control.h"

#include <QMouseEvent>

namespace forms {

Control::Control(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    // Moves with no button held are events of the toolkit too.
    setMouseTracking(true);
    applyFont();
}

void Control::setLeft(float value)
{
    setGeometryTwips(value, m_top, m_width, m_height);
}

void Control::setTop(float value)
{
    setGeometryTwips(m_left, value, m_width, m_height);
}

void Control::setWidth(float value)
{
    setGeometryTwips(m_left, m_top, value, m_height);
}

void Control::setHeight(float value)
{
    setGeometryTwips(m_left, m_top, m_width, value);
}

void Control::Move(float left, float top)
{
    setGeometryTwips(left, top, m_width, m_height);
}

void Control::Move(float left, float top, float width, float height)
{
    setGeometryTwips(left, top, width, height);
}

void Control::setGeometryTwips(float left, float top, float width, float height)
{
    const bool resized = width != m_width || height != m_height;
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    setGeometry(twipsToPixels(left), twipsToPixels(top), qMax(0, twipsToPixels(width)),
                qMax(0, twipsToPixels(height)));
    if (resized) {
        sizeChanged();
    }
}

void Control::setContentSize(int widthPixels, int heightPixels)
{
    const float width = pixelsToTwips(widthPixels);
    const float height = pixelsToTwips(heightPixels);
    if (width != m_width || height != m_height) {
        setGeometryTwips(m_left, m_top, width, height);
    }
}

bool Control::Visible() const
{
    return isWindow() ? isVisible() : !isHidden();
}

QString Control::ToolTipText() const
{
    return toolTip();
}

void Control::setToolTipText(const QString& text)
{
    setToolTip(text);
}

void Control::setFontName(const QString& name)
{
    m_fontName = name;
    applyFont();
}

void Control::setFontSize(float points)
{
    m_fontSize = points;
    applyFont();
}

void Control::setFontBold(bool bold)
{
    m_fontBold = bold;
    applyFont();
}

void Control::setFontCharset(int charset)
{
    // Text is Unicode throughout; the character set is kept only to be read back.
    m_fontCharset = charset;
}

void Control::setFont(const QString& name, float points, bool bold, int charset)
{
    m_fontName = name;
    m_fontSize = points;
    m_fontBold = bold;
    m_fontCharset = charset;
    applyFont();
}

void Control::applyFont()
{
    QWidget::setFont(makeFont(m_fontName, m_fontSize, m_fontBold));
}

void Control::SetFocus()
{
    setFocus(Qt::OtherFocusReason);
}

void Control::makeWindowless()
{
    setFocusPolicy(Qt::NoFocus);
    lower();
}

void Control::emitMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers, QPointF position)
{
    const int shift = shiftCode(modifiers);
    const float x = pixelsToTwips(position.x());
    const float y = pixelsToTwips(position.y());
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        emit MouseDown(buttonCode(button), shift, x, y);
        break;
    case QEvent::MouseButtonRelease:
        emit MouseUp(buttonCode(button), shift, x, y);
        break;
    case QEvent::MouseMove:
        emit MouseMove(buttonsCode(buttons), shift, x, y);
        break;
    default:
        break;
    }
}

void Control::mousePressEvent(QMouseEvent* event)
{
    emitMouse(QEvent::MouseButtonPress, event->button(), event->buttons(), event->modifiers(),
              event->position());
}

void Control::mouseMoveEvent(QMouseEvent* event)
{
    emitMouse(QEvent::MouseMove, event->button(), event->buttons(), event->modifiers(),
              event->position());
}

void Control::mouseReleaseEvent(QMouseEvent* event)
{
    emitMouse(QEvent::MouseButtonRelease, event->button(), event->buttons(), event->modifiers(),
              event->position());
}

void Control::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is a press like any other.
    emitMouse(QEvent::MouseButtonPress, event->button(), event->buttons(), event->modifiers(),
              event->position());
}

void Control::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    emit GotFocus();
}

void Control::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    emit LostFocus();
}

void Control::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // The window system moved us (a window placement, a window move): take its place as ours.
    if (twipsToPixels(m_left) != x()) {
        m_left = pixelsToTwips(x());
    }
    if (twipsToPixels(m_top) != y()) {
        m_top = pixelsToTwips(y());
    }
}

void Control::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    bool resized = false;
    if (qMax(0, twipsToPixels(m_width)) != width()) {
        m_width = pixelsToTwips(width());
        resized = true;
    }
    if (qMax(0, twipsToPixels(m_height)) != height()) {
        m_height = pixelsToTwips(height());
        resized = true;
    }
    if (resized) {
        sizeChanged();
    }
}

} // namespace forms
