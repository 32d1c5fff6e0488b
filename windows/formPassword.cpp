#include "windows/formPassword.h"

#include "controls/Accessibility.h"
#include "controls/CommandButton.h"
#include "controls/FlatCheckBox.h"
#include "controls/FormControl.h"
#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "windows/WindowLook.h"

#include <QApplication>
#include <QKeyEvent>

#include <utility>

namespace {

constexpr float kInputLeft = 1320;
constexpr float kInputWidth = 4740;
// Wide enough for the no-keyring line in full.
constexpr float kWidth = 6300;
constexpr float kButtonTop = 2280;

} // namespace

forms::DefaultInstance<formPassword>& formPassword::instance()
{
    static forms::DefaultInstance<formPassword> theInstance;
    return theInstance;
}

formPassword::formPassword()
{
    WindowLook::dress(*this, QStringLiteral("Quillpost Password"), kWidth, 2880);
    prcBuildLayout();
    prcConnectHandlers();
}

QString formPassword::promptFor(const QString& strUser, const QString& strServer)
{
    return QStringLiteral("Password for %1 on %2").arg(strUser, strServer);
}

// --- The layout -----------------------------------------------------------------------------------

void formPassword::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    lblPrompt = WindowLook::newLabel(this, QString(), 120, 600, kWidth - 240, forms::Label::Center);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));

    WindowLook::newLabel(this, QStringLiteral("Password : "), 120, 1080, 1140, forms::Label::RightJustify);
    txtPassword = WindowLook::newField(this, kInputLeft, 1050, kInputWidth);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    // Dots on the screen, nothing for the clipboard to take, and no copy left behind unwiped.
    txtPassword->setSecret(true);
    Accessibility::keepSecret(txtPassword->innerBox()->editor());
    Accessibility::nameField(txtPassword->innerBox()->editor(), QStringLiteral("Password"));

    chkRemember = new FlatCheckBox(this);
    chkRemember->setObjectName(QStringLiteral("chkRemember"));
    chkRemember->setCaption(QStringLiteral("Remember"));
    chkRemember->Move(kInputLeft, 1500, kInputWidth, 285);

    lblKeyring = WindowLook::newLabel(this, SendWords::kNoKeyring, 120, 1860, kWidth - 240, forms::Label::Center);
    lblKeyring->setObjectName(QStringLiteral("lblKeyring"));
    lblKeyring->setFont(WindowLook::kSmallFontName, WindowLook::kSmallFontSize);
    lblKeyring->setVisible(false);

    cmdOK = WindowLook::newButton(this, QStringLiteral("OK"), 1650, kButtonTop);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = WindowLook::newButton(this, QStringLiteral("Cancel"), 3315, kButtonTop);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    shapeBorder = WindowLook::newFrame(this);
}

void formPassword::prcConnectHandlers()
{
    connect(FormControl1, &FormControl::FormClose, this, &formPassword::cmdCancel_Click);
    connect(cmdOK, &CommandButton::Click, this, &formPassword::cmdOK_Click);
    connect(cmdCancel, &CommandButton::Click, this, &formPassword::cmdCancel_Click);
    watchDialogKeys();
}

QList<QWidget*> formPassword::tabRing() const
{
    return {txtPassword->innerBox()->editor(), chkRemember};
}

// --- Opening and answering ------------------------------------------------------------------------

void formPassword::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);
}

void formPassword::ask(forms::Form* owner, const Question& question, Answered answered)
{
    if (isVisible()) {
        activateWindow();
        return;
    }
    m_answered = std::move(answered);
    openOver(owner);
    lblPrompt->setCaption(promptFor(question.user, question.server));
    txtPassword->setText(QString());
    chkRemember->setChecked(question.remember);
    prcShowNoKeyring(question.noKeyring);
    Show();
    activateWindow();
    txtPassword->SetFocus();
}

void formPassword::showNoKeyring()
{
    prcShowNoKeyring(true);
}

void formPassword::prcShowNoKeyring(bool bolNoKeyring)
{
    // Nowhere to remember it: the box is emptied and locked, and the line says how long it lasts.
    if (bolNoKeyring) {
        chkRemember->setChecked(false);
    }
    chkRemember->setEnabled(!bolNoKeyring);
    lblKeyring->setVisible(bolNoKeyring);
}

void formPassword::cmdOK_Click()
{
    // An empty password cannot log in; the window waits for one, or for Cancel.
    if (txtPassword->Text().isEmpty() || !m_answered) {
        return;
    }
    // Its own statement: a copy of the field's text alive while the field is emptied would keep it
    // from being overwritten.
    SecretBytes password = SecretBytes::fromText(txtPassword->Text());
    prcAnswer(true, std::move(password), chkRemember->isChecked());
}

void formPassword::cmdCancel_Click()
{
    prcAnswer(false, SecretBytes(), false);
}

void formPassword::Form_Unload(std::int16_t& Cancel)
{
    Q_UNUSED(Cancel);
    // Closed some other way than OK or Cancel: the question is answered as Cancel.
    Answered answered = std::exchange(m_answered, nullptr);
    txtPassword->setText(QString());
    if (answered) {
        answered(false, SecretBytes(), false);
    }
}

void formPassword::prcAnswer(bool bolOk, SecretBytes password, bool bolRemember)
{
    // Taken before Unload, so Form_Unload finds the question answered.
    Answered answered = std::exchange(m_answered, nullptr);
    txtPassword->setText(QString());
    Unload();
    if (answered) {
        answered(bolOk, std::move(password), bolRemember);
    }
}
