// The program's flat check box: a small square in a grey frame with a white caption beside it. The
// square is filled light blue while the box is checked. The square turns dark blue while the
// pointer is over the control or while it has the focus, as a text field does. A click anywhere on
// it, or Space while it has the focus, toggles it.
#pragma once

#include "platform/forms/control.h"

#include <QString>

#include <cstdint>

class FlatCheckBox : public forms::Control
{
    Q_OBJECT

public:
    explicit FlatCheckBox(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    bool isChecked() const { return m_checked; }
    // Toggles it as a click does (a screen reader's toggle action).
    void click() { toggle(); }
    // Sets the state without raising toggled.
    void setChecked(bool checked);

    // Whether the pointer is over the control.
    bool isHovered() const { return m_hovered; }
    // The square's colours now, 0x00BBGGRR: its inside (the tick when checked) and its surround.
    std::uint32_t tickColour() const;
    std::uint32_t squareColour() const;
    // Where the square lies, in the control's own pixels.
    QRect squareRect() const;

signals:
    // A person changed the state (click or Space).
    void toggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void toggle();

    QString m_caption;
    bool m_checked = false;
    bool m_hovered = false;
};
