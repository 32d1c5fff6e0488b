// What the settings, password, copies, attachments and sign-in windows share as dialogs of the
// compose window: they open over their owner (a child window modal to it alone, centred on it), Tab
// goes round their inputs and buttons only, Escape cancels from any of them and Enter accepts from
// any but a button, which Enter clicks. Their title bar, frame, buttons and fields are WindowLook's.
#pragma once

#include "platform/forms/form.h"

#include <QList>

class DialogForm : public forms::Form
{
    Q_OBJECT

protected:
    // Loads the window as a modal child of `owner`, centred on it; the caller fills it in and shows it.
    void openOver(forms::Form* owner);
    // Enter and Escape reach the dialog from every input of the ring; call once the inputs exist.
    void watchDialogKeys();

    // The inputs and buttons Tab goes round, in order.
    virtual QList<QWidget*> tabRing() const = 0;
    virtual void dialogAccept() = 0;
    virtual void dialogCancel() = 0;

    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
