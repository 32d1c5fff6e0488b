// The small window that asks for the login's password when a send needs one and none is at hand:
// it names the user and the server, takes the password as dots and offers to remember it. In the
// program's look (borderless, the title bar control, flat fields and buttons), modal to the compose
// window and centred on it, one at a time. Enter is OK and Escape is Cancel, whichever input has
// the focus; the close image is Cancel too.
#pragma once

#include "common/SecretBytes.h"
#include "platform/forms/default_instance.h"
#include "windows/DialogForm.h"

#include <functional>

namespace forms {
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FlatCheckBox;
class FormControl;
class TextBox;

class formPassword : public DialogForm
{
    Q_OBJECT

public:
    // OK with the password typed and whether Remember was ticked; or Cancel, with nothing.
    using Answered = std::function<void(bool bolOk, SecretBytes password, bool bolRemember)>;

    static forms::DefaultInstance<formPassword>& instance();

    formPassword();

    struct Question
    {
        QString user;
        // The server as typed in the compose window.
        QString server;
        // Whether Remember starts ticked.
        bool remember = false;
        // No keyring answered: Remember is locked and the window says the password lasts this run.
        bool noKeyring = false;
    };

    // Shows the window over `owner` and answers once, when it closes. A window already open is
    // brought forward and keeps its first question.
    void ask(forms::Form* owner, const Question& question, Answered answered);
    // The keyring turned out to be missing while the window is open: Remember is emptied and
    // locked, and the window says the password lasts this run.
    void showNoKeyring();

    // The line that names the login asked for.
    static QString promptFor(const QString& strUser, const QString& strServer);

    FormControl* FormControl1 = nullptr;
    forms::Label* lblPrompt = nullptr;
    TextBox* txtPassword = nullptr;
    FlatCheckBox* chkRemember = nullptr;
    forms::Label* lblKeyring = nullptr;
    CommandButton* cmdOK = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override { cmdOK_Click(); }
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void prcBuildLayout();
    void prcConnectHandlers();
    void prcShowNoKeyring(bool bolNoKeyring);

    void cmdOK_Click();
    void cmdCancel_Click();
    // Hands the answer over once and closes the window; the typed text is emptied first.
    void prcAnswer(bool bolOk, SecretBytes password, bool bolRemember);

    Answered m_answered;
};
