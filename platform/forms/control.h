// The common ground of every forms object that is drawn: its place and size in twips, its mouse
// events with the toolkit's codes, focus events, tool tip and font.
#pragma once

#include "platform/forms/units.h"

#include <QEvent>
#include <QWidget>

namespace forms {

class Control : public QWidget
{
    Q_OBJECT

public:
    explicit Control(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Place and size in twips, relative to the container (to the screen for a form). The values are
    // kept as given; the widget sits at the nearest whole pixels.
    float Left() const { return m_left; }
    float Top() const { return m_top; }
    float Width() const { return m_width; }
    float Height() const { return m_height; }
    void setLeft(float value);
    void setTop(float value);
    void setWidth(float value);
    void setHeight(float value);
    void Move(float left, float top);
    void Move(float left, float top, float width, float height);

    // The object's own visible switch (not whether its container is shown).
    bool Visible() const;

    QString ToolTipText() const;
    void setToolTipText(const QString& text);

    QString FontName() const { return m_fontName; }
    float FontSize() const { return m_fontSize; }
    bool FontBold() const { return m_fontBold; }
    int FontCharset() const { return m_fontCharset; }
    void setFontName(const QString& name);
    void setFontSize(float points);
    void setFontBold(bool bold);
    void setFontCharset(int charset);
    void setFont(const QString& name, float points, bool bold = false, int charset = 0);

    void SetFocus();

signals:
    // X and Y in twips relative to this object; negative or beyond its size while it holds the
    // pointer capture and the pointer is outside. Button is the changed button for a press or
    // release, the held set for a move.
    void MouseDown(int Button, int Shift, float X, float Y);
    void MouseMove(int Button, int Shift, float X, float Y);
    void MouseUp(int Button, int Shift, float X, float Y);
    void GotFocus();
    void LostFocus();

protected:
    // Called after the size in twips changed through the setters or by the window system.
    virtual void sizeChanged() {}

    // Windowless objects (labels, shapes, images) lie below every windowed sibling, the first
    // created in front.
    void makeWindowless();
    // Sets the size a content-sized object (an AutoSize label, an image) has taken, in pixels.
    void setContentSize(int widthPixels, int heightPixels);

    void emitMouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
                   Qt::KeyboardModifiers modifiers, QPointF position);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setGeometryTwips(float left, float top, float width, float height);
    void applyFont();

    float m_left = 0;
    float m_top = 0;
    float m_width = 0;
    float m_height = 0;
    QString m_fontName = QStringLiteral("Sans Serif");
    float m_fontSize = 8.25f;
    bool m_fontBold = false;
    int m_fontCharset = 0;
};

} // namespace forms
