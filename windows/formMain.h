// The compose window: five inputs (server, sender, recipient, subject, message), Send Mail / Stop,
// Clear and About, and the status line. It is the startup window; closing it ends the program.
//
// Whether a send is under way is kept only in the caption of cmdSend: "Send Mail" is ready, "Stop"
// is sending. The SMTP client reads and writes the window through SmtpHost while a send runs.
#pragma once

#include "platform/forms/form.h"
#include "smtp/SmtpHost.h"

#include <QList>

#include <cstdint>

namespace forms {
class EditBox;
class Label;
class Shape;
} // namespace forms

class CommandButton;
class FormControl;
class MessageText;
class TextBox;

class formMain : public forms::Form, public SmtpHost
{
    Q_OBJECT

public:
    // Builds the window from its stored layout and makes it the SMTP client's host. Show() loads
    // and shows it, centred on the screen.
    formMain();
    ~formMain() override;

    // Send or Stop, as a click on cmdSend.
    void cmdSend_Click() override;
    // Unlocks (True) or locks (False) the five inputs; bolEnable is a 16-bit truth value.
    void prcEnableControls(int bolEnable) override;

    // SmtpHost
    QString txtFromText() const override;
    QString txtToText() const override;
    QString txtSubjectText() const override;
    QString txtMessageText() const override;
    // The message box's text as a copy kept in step with the box, which also knows whether it
    // fits 7bit: a send starts on it at once, however large it is.
    std::unique_ptr<MessageSource> openMessage() const override;
    void setStatusCaption(const QString& strCaption) override;
    QString cmdSendCaption() const override;
    void setCmdSendCaption(const QString& strCaption) override;

    // The controls, by their layout names (the SMTP client's tests and the window tests use them).
    TextBox* txtServer = nullptr;
    TextBox* txtFrom = nullptr;
    TextBox* txtTo = nullptr;
    TextBox* txtSubject = nullptr;
    forms::EditBox* txtMessage = nullptr;
    FormControl* FormControl1 = nullptr;
    forms::Label* Label1 = nullptr;
    forms::Label* Label2 = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* Label4 = nullptr;
    CommandButton* cmdSend = nullptr;
    forms::Label* Label5 = nullptr;
    forms::Label* lblStatus = nullptr;
    CommandButton* cmdClear = nullptr;
    CommandButton* cmdAbout = nullptr;
    forms::Shape* Shape2 = nullptr;
    forms::Shape* shapeStatus = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    void Form_Unload(std::int16_t& Cancel) override;
    bool focusNextPrevChild(bool next) override;

private:
    void prcBuildLayout();
    TextBox* prcNewTextBox(float sngLeft, float sngTop);
    CommandButton* prcNewButton(const QString& strCaption, float sngLeft);
    forms::Label* prcNewLabel(const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                              float sngHeight, int intAlignment);
    forms::Shape* prcNewShape(float sngLeft, float sngTop, float sngWidth, float sngHeight,
                              int intBorderWidth);
    void prcSetTabOrder();
    QList<QWidget*> prcTabRing() const;
    void prcConnectHandlers();

    void cmdClear_Click();
    void cmdAbout_Click();
    void FormControl1_FormClose();

    MessageText* m_messageText = nullptr;
};
