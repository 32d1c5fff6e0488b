// Keys the program's windows handle the same way: Tab and Shift+Tab go round the window's ring of
// inputs and buttons in its own order (a composite field's layers are no stops of their own), and in
// a dialog Enter accepts and Escape cancels.
#pragma once

#include <QList>

class QEvent;
class QWidget;

namespace TabRing {

// Moves the focus to the next (or previous) enabled, shown input of the ring that takes typing;
// false when the focus is not in the ring, so that the window's own handling goes on.
bool moveFocus(const QList<QWidget*>& ring, bool next);

enum class DialogKey { None, Accept, Cancel };
// Enter or Return accepts, Escape cancels; any other event is none of them.
DialogKey dialogKey(const QEvent* event);

} // namespace TabRing
