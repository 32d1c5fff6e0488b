#include "windows/TabRing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace TabRing {

bool moveFocus(const QList<QWidget*>& ring, bool next)
{
    const qsizetype at = ring.indexOf(QApplication::focusWidget());
    if (at < 0) {
        return false;
    }
    const qsizetype step = next ? 1 : ring.size() - 1;
    qsizetype to = (at + step) % ring.size();
    // A disabled, hidden or read-only input is no stop (a locked field takes no typing, so stopping
    // there only lights it up); with every other one locked the focus stays where it is.
    const auto isStop = [](QWidget* input) {
        return input->isEnabled() && input->isVisibleTo(input->window())
            && !input->property("readOnly").toBool();
    };
    while (to != at && !isStop(ring.at(to))) {
        to = (to + step) % ring.size();
    }
    ring.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

DialogKey dialogKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress) {
        return DialogKey::None;
    }
    switch (static_cast<const QKeyEvent*>(event)->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return DialogKey::Accept;
    case Qt::Key_Escape:
        return DialogKey::Cancel;
    default:
        return DialogKey::None;
    }
}

} // namespace TabRing
