/*
 * Paints the choice and keeps three indices that drive its colours: the lit option (current), the
 * keyboard mark (marked) and the option under the pointer (hovered). Mouse moves update the
 * hovered index. A left press takes the focus and chooses the option under it. The arrow keys move
 * the mark round the row and Space chooses it. choose raises changed only when the lit option
 * actually differs. The accessibility interface registered in the constructor reports the lit
 * option's text as the combo box's value.
 */
#include "controls/FlatChoice.h"

#include "controls/Accessibility.h"
#include "controls/LeafAccessible.h"

#include "controls/Palette.h"
#include "platform/forms/units.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

using Palette::kBlack;
using Palette::kDarkBlue;
using Palette::kLightBlue;
using Palette::kWhite;

// The outline and the gap between buttons, in pixels.
constexpr int kOutline = 1;
constexpr int kGap = 2;

// The choice reads as a combo box: named by its label, its value the lit option.
class ChoiceAccessible : public LeafAccessible
{
public:
    explicit ChoiceAccessible(FlatChoice* choice)
        : LeafAccessible(choice, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // With no options the current index is -1, so the value is an empty string.
        if (t == QAccessible::Value) {
            const int at = choice()->current();
            return at < 0 ? QString() : choice()->options().value(at);
        }
        return LeafAccessible::text(t);
    }

private:
    FlatChoice* choice() const { return static_cast<FlatChoice*>(widget()); }
};

QAccessibleInterface* makeAccessible(QObject* object)
{
    return new ChoiceAccessible(static_cast<FlatChoice*>(object));
}

} // namespace

FlatChoice::FlatChoice(QWidget* parent)
    : forms::Control(parent)
{
    Accessibility::registerInterface(staticMetaObject.className(), makeAccessible);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setFont(Palette::kSmallFontName, Palette::kSmallFontSize);
    Move(0, 0, 4200, 330);
}

void FlatChoice::setOptions(const QStringList& options)
{
    m_options = options;
    // A non-empty list lights its first option and puts the mark there too; an empty list sets
    // both to -1, which choose's range check then ignores.
    m_current = options.isEmpty() ? -1 : 0;
    m_marked = m_current;
    m_hovered = -1;
    update();
}

void FlatChoice::setCurrent(int index)
{
    if (index < 0 || index >= m_options.size()) {
        return;
    }
    m_current = index;
    m_marked = index;
    update();
}

std::uint32_t FlatChoice::optionColour(int index) const
{
    // The lit option wins over hover and mark. The mark only shows while the control has the
    // focus.
    if (index == m_current) {
        return kLightBlue;
    }
    if (index == m_hovered || (hasFocus() && index == m_marked)) {
        return kDarkBlue;
    }
    return kBlack;
}

QRect FlatChoice::optionRect(int index) const
{
    const int count = int(m_options.size());
    if (index < 0 || index >= count) {
        return {};
    }
    // The buttons share the inside of the outline, the last one taking what rounding leaves.
    const int inner = width() - 2 * kOutline - (count + 1) * kGap;
    const int left = kOutline + kGap + index * (inner / count + kGap);
    const int right = index == count - 1 ? width() - kOutline - kGap : left + inner / count;
    // A QRect built from two points includes both corners, hence the -1 on the far edges.
    return QRect(QPoint(left, kOutline + kGap), QPoint(right - 1, height() - kOutline - kGap - 1));
}

int FlatChoice::optionAt(QPoint pixel) const
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (optionRect(i).contains(pixel)) {
            return i;
        }
    }
    // Points in the gaps or on the outline hit no option.
    return -1;
}

void FlatChoice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), forms::toQColor(kBlack));
    painter.setPen(forms::toQColor(hasFocus() ? Palette::kFocusMark : kLightBlue));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRect area = optionRect(i);
        const std::uint32_t colour = optionColour(i);
        painter.fillRect(area, forms::toQColor(colour));
        // Black on the lit light blue reads better than white.
        painter.setPen(forms::toQColor(colour == kLightBlue ? kBlack : kWhite));
        painter.drawText(area, Qt::AlignCenter, m_options.at(i));
    }
}

void FlatChoice::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        moveMark(-1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        moveMark(1);
        break;
    case Qt::Key_Space:
        choose(m_marked);
        break;
    default:
        // Tab, Enter and Escape belong to the window.
        forms::Control::keyPressEvent(event);
        return;
    }
    // Only the keys handled above are accepted; the rest went to the base class unaccepted.
    event->accept();
}

void FlatChoice::moveMark(int step)
{
    const int count = int(m_options.size());
    if (count == 0) {
        return;
    }
    // Adding count keeps the sum non-negative before the modulo. With 3 options and the mark on 0,
    // a step of -1 gives (0-1+3)%3 = 2, the last option.
    m_marked = (m_marked + step + count) % count;
    update();
}

void FlatChoice::choose(int index)
{
    if (index < 0 || index >= m_options.size()) {
        return;
    }
    m_marked = index;
    // Choosing the already lit option only redraws and raises nothing.
    const bool bolChanged = index != m_current;
    m_current = index;
    update();
    if (bolChanged) {
        emit changed(index);
    }
}

void FlatChoice::mousePressEvent(QMouseEvent* event)
{
    forms::Control::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        // The focus comes first, so the focus-in reset of the mark runs before choose moves the
        // mark to the clicked option. A press in a gap still takes the focus.
        setFocus(Qt::MouseFocusReason);
        choose(optionAt(event->position().toPoint()));
    }
}

void FlatChoice::mouseMoveEvent(QMouseEvent* event)
{
    forms::Control::mouseMoveEvent(event);
    const int under = optionAt(event->position().toPoint());
    // Repaints only when the pointer crosses into another option or off them all.
    if (under != m_hovered) {
        m_hovered = under;
        update();
    }
}

void FlatChoice::leaveEvent(QEvent* event)
{
    forms::Control::leaveEvent(event);
    m_hovered = -1;
    update();
}

void FlatChoice::focusInEvent(QFocusEvent* event)
{
    forms::Control::focusInEvent(event);
    // Each time the focus arrives, the mark starts from the lit option.
    m_marked = m_current;
    update();
}

void FlatChoice::focusOutEvent(QFocusEvent* event)
{
    forms::Control::focusOutEvent(event);
    // Repaints so the mark's dark blue and the focus outline disappear.
    update();
}
