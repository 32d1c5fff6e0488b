#include "windows/DialogForm.h"

#include "windows/TabRing.h"

#include "controls/CommandButton.h"

void DialogForm::openOver(forms::Form* owner)
{
    // A child window of the compose window, so the modality blocks that window and no other.
    setParent(owner, windowFlags());
    setWindowModality(Qt::WindowModal);
    Load();
    Move(owner->Left() + (owner->Width() - Width()) / 2, owner->Top() + (owner->Height() - Height()) / 2);
}

void DialogForm::watchDialogKeys()
{
    for (QWidget* input : tabRing()) {
        input->installEventFilter(this);
    }
}

bool DialogForm::focusNextPrevChild(bool next)
{
    // One ring of inputs and buttons, as in the compose window; a locked input is no stop.
    return TabRing::moveFocus(tabRing(), next) || forms::Form::focusNextPrevChild(next);
}

bool DialogForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (TabRing::dialogKey(event)) {
    case TabRing::DialogKey::Accept:
        // A button with the keys clicks itself on Enter, as on Space.
        if (qobject_cast<CommandButton*>(watched) != nullptr) {
            break;
        }
        dialogAccept();
        return true;
    case TabRing::DialogKey::Cancel:
        dialogCancel();
        return true;
    case TabRing::DialogKey::None:
        break;
    }
    return forms::Form::eventFilter(watched, event);
}
