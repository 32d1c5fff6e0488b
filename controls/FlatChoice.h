// The program's flat choice among a few options: a row of flat buttons in a light blue outline, of
// which one is lit. A click lights the button under the pointer. With the focus, the arrow keys
// move a mark from button to button and Space lights the marked one, so a choice is never made
// by merely passing over it. The button under the pointer turns dark blue, as a flat button does;
// the outline turns to the text field's focus colour while the choice has the focus.
#pragma once

#include "platform/forms/control.h"

#include <QStringList>

#include <cstdint>

class FlatChoice : public forms::Control
{
    Q_OBJECT

public:
    explicit FlatChoice(QWidget* parent = nullptr);

    QStringList options() const { return m_options; }
    void setOptions(const QStringList& options);

    // The lit option, or -1 when there are no options.
    int current() const { return m_current; }
    // Lights an option without asking anyone; an index out of range is ignored.
    void setCurrent(int index);
    // The option the arrow keys have reached; Space lights it.
    int marked() const { return m_marked; }
    // The option under the pointer, or -1.
    int hovered() const { return m_hovered; }

    // The colour an option shows now, 0x00BBGGRR.
    std::uint32_t optionColour(int index) const;
    // Where an option lies, in the control's own pixels.
    QRect optionRect(int index) const;

signals:
    // A person lit another option (by click or Space); not raised by setCurrent.
    void changed(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int optionAt(QPoint pixel) const;
    void choose(int index);
    void moveMark(int step);

    QStringList m_options;
    int m_current = -1;
    int m_marked = -1;
    int m_hovered = -1;
};
