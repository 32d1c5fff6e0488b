// The small window for copies: a "Cc : " field whose addresses every recipient sees, and a "Bcc : "
// field whose addresses get the message without anyone seeing them. Both take the recipient
// field's list syntax. In the program's look, modal to the compose window and centred on it, one at
// a time. OK hands the fields back once each holds addresses or nothing (a fault shows a box and
// keeps the window open); Cancel, Escape and the close image change nothing. Enter is OK from
// either field.
#pragma once

#include "platform/forms/default_instance.h"
#include "windows/DialogForm.h"

#include <functional>

namespace forms {
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class TextBox;

class formCopies : public DialogForm
{
    Q_OBJECT

public:
    // OK with both fields as typed; or Cancel, with nothing.
    using Answered = std::function<void(bool bolOk, const QString& strCc, const QString& strBcc)>;

    static forms::DefaultInstance<formCopies>& instance();

    formCopies();

    // Shows the window over `owner` with the copies as they stand and answers once, when it closes.
    // A window already open is brought forward and keeps its first question.
    void ask(forms::Form* owner, const QString& strCc, const QString& strBcc, Answered answered);

    // The compose window's button: "Cc/Bcc", with the number of addresses once there are any; its
    // tool tip lists them field by field.
    static QString buttonCaption(const QString& strCc, const QString& strBcc);
    static QString buttonToolTip(const QString& strCc, const QString& strBcc);
    // What is wrong with a field's text, for the box; empty where it holds addresses or nothing.
    static QString fault(const QString& strName, const QString& strField);

    FormControl* FormControl1 = nullptr;
    TextBox* txtCc = nullptr;
    TextBox* txtBcc = nullptr;
    CommandButton* cmdOK = nullptr;
    CommandButton* cmdCancel = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    // The two fields only; Enter is OK from either.
    QList<QWidget*> tabRing() const override;
    void dialogAccept() override { cmdOK_Click(); }
    void dialogCancel() override { cmdCancel_Click(); }

private:
    void prcBuildLayout();
    void prcConnectHandlers();

    void cmdOK_Click();
    void cmdCancel_Click();
    // Hands the answer over once and closes the window.
    void prcAnswer(bool bolOk);

    Answered m_answered;
};
