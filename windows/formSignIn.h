// The small window shown while a send waits for the browser sign-in: "Sign in to <provider> in your
// browser…" and Cancel. It takes no input; the browser does. Cancel, the close image and Escape end
// the send as Stop does. It closes by itself once the send no longer waits for the sign-in.
#pragma once

#include "platform/forms/default_instance.h"
#include "send/SendSession.h"
#include "windows/DialogForm.h"

#include <QPointer>

namespace forms {
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FormControl;

class formSignIn : public DialogForm
{
    Q_OBJECT

public:
    static forms::DefaultInstance<formSignIn>& instance();

    formSignIn();

    // Shows the window over `owner` for the sign-in `session` waits for; it follows the session's
    // phase from then on.
    void waitFor(forms::Form* owner, SendSession& session, const QString& provider);

    FormControl* FormControl1 = nullptr;
    forms::Label* lblWaiting = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    QList<QWidget*> tabRing() const override;
    // Enter is not OK here: there is nothing to confirm, only the browser can finish.
    void dialogAccept() override {}
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void cmdCancel_Click();
    void prcPhaseChanged(SendSession::Phase phase);

    QPointer<SendSession> m_session;
    QMetaObject::Connection m_phaseWatch;
};
