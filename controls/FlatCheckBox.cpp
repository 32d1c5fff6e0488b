#include "controls/FlatCheckBox.h"

#include "controls/Accessibility.h"
#include "controls/LeafAccessible.h"

#include "controls/Palette.h"
#include "platform/forms/units.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

using Palette::kBlack;
using Palette::kGrey;
using Palette::kLightBlue;
using Palette::kWhite;
// The text field's hover and focus colour.
using Palette::kHighlight;

// The square's side and the room between it and the caption, in pixels.
constexpr int kSquare = 13;
constexpr int kSpacing = 6;
// The tick sits this far inside the frame.
constexpr int kTickInset = 3;

class CheckBoxAccessible : public LeafAccessible
{
public:
    explicit CheckBoxAccessible(FlatCheckBox* box)
        : LeafAccessible(box, QAccessible::CheckBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return box()->caption();
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        s.checkable = true;
        s.checked = box()->isChecked();
        return s;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName == toggleAction() && widget()->isEnabled()) {
            box()->click();
        }
    }

private:
    FlatCheckBox* box() const { return static_cast<FlatCheckBox*>(widget()); }
};

QAccessibleInterface* makeAccessible(QObject* object)
{
    return new CheckBoxAccessible(static_cast<FlatCheckBox*>(object));
}

} // namespace

FlatCheckBox::FlatCheckBox(QWidget* parent)
    : forms::Control(parent)
{
    Accessibility::registerInterface(staticMetaObject.className(), makeAccessible);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFont(Palette::kSmallFontName, Palette::kSmallFontSize);
    Move(0, 0, 3000, 285);
}

void FlatCheckBox::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void FlatCheckBox::setChecked(bool checked)
{
    const bool bolChanged = checked != m_checked;
    m_checked = checked;
    update();
    if (bolChanged) {
        Accessibility::announceChecked(this);
    }
}

std::uint32_t FlatCheckBox::squareColour() const
{
    return (m_hovered || hasFocus()) ? kHighlight : kBlack;
}

std::uint32_t FlatCheckBox::tickColour() const
{
    return m_checked ? kLightBlue : squareColour();
}

QRect FlatCheckBox::squareRect() const
{
    return QRect(0, (height() - kSquare) / 2, kSquare, kSquare);
}

void FlatCheckBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), forms::toQColor(kBlack));
    const QRect square = squareRect();
    painter.fillRect(square, forms::toQColor(squareColour()));
    painter.setPen(forms::toQColor(kGrey));
    painter.drawRect(square.adjusted(0, 0, -1, -1));
    if (m_checked) {
        painter.fillRect(square.adjusted(kTickInset, kTickInset, -kTickInset, -kTickInset),
                         forms::toQColor(kLightBlue));
    }
    painter.setPen(forms::toQColor(kWhite));
    const QRect text = rect().adjusted(kSquare + kSpacing, 0, 0, 0);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_caption);
}

void FlatCheckBox::toggle()
{
    m_checked = !m_checked;
    update();
    Accessibility::announceChecked(this);
    emit toggled(m_checked);
}

void FlatCheckBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        toggle();
        event->accept();
        return;
    }
    forms::Control::keyPressEvent(event);
}

void FlatCheckBox::mousePressEvent(QMouseEvent* event)
{
    forms::Control::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        toggle();
    }
}

void FlatCheckBox::mouseMoveEvent(QMouseEvent* event)
{
    // Moves rather than the enter event: a pointer already inside when the window opens counts too.
    forms::Control::mouseMoveEvent(event);
    if (!m_hovered) {
        m_hovered = true;
        update();
    }
}

void FlatCheckBox::leaveEvent(QEvent* event)
{
    forms::Control::leaveEvent(event);
    m_hovered = false;
    update();
}

void FlatCheckBox::focusInEvent(QFocusEvent* event)
{
    forms::Control::focusInEvent(event);
    update();
}

void FlatCheckBox::focusOutEvent(QFocusEvent* event)
{
    forms::Control::focusOutEvent(event);
    update();
}
