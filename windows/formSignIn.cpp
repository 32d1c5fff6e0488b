#include "windows/formSignIn.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "windows/WindowLook.h"

namespace {

constexpr float kWidth = 5400;

} // namespace

forms::DefaultInstance<formSignIn>& formSignIn::instance()
{
    static forms::DefaultInstance<formSignIn> theInstance;
    return theInstance;
}

formSignIn::formSignIn()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Sign-in"), kWidth, 1920);
    FormControl1 = WindowLook::newTitleBar(*this);

    lblWaiting = WindowLook::newLabel(this, QString(), 120, 660, kWidth - 240, forms::Label::Center);
    lblWaiting->setObjectName(QStringLiteral("lblWaiting"));

    cmdCancel =
        WindowLook::newButton(this, SendWords::kCancel, (kWidth - WindowLook::kButtonWidth) / 2, 1260);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);

    connect(FormControl1, &FormControl::FormClose, this, &formSignIn::cmdCancel_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formSignIn::cmdCancel_Click);
    watchDialogKeys();
}

void formSignIn::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

QList<QWidget*> formSignIn::tabRing() const
{
    return {cmdCancel};
}

void formSignIn::waitFor(forms::Form* owner, SendSession& session, const QString& provider)
{
    QObject::disconnect(m_phaseWatch);
    m_session = &session;
    m_phaseWatch = connect(&session, &SendSession::phaseChanged, this, &formSignIn::prcPhaseChanged);
    if (!isVisible()) {
        openOver(owner);
    }
    lblWaiting->setCaption(SendWords::signInWaiting(provider));
    Show();
    activateWindow();
    cmdCancel->setFocus(Qt::ActiveWindowFocusReason);
}

void formSignIn::prcPhaseChanged(SendSession::Phase phase)
{
    if (phase != SendSession::Phase::SigningIn && isVisible()) {
        QObject::disconnect(m_phaseWatch);
        Unload();
    }
}

void formSignIn::cmdCancel_Click()
{
    QObject::disconnect(m_phaseWatch);
    QPointer<SendSession> session = m_session;
    if (isVisible()) {
        Unload();
    }
    if (!session.isNull()) {
        session->signInCancelled();
    }
}
