// The compose window: five inputs (server, sender, recipient, subject, message), Send Mail / Stop,
// Clear and About, Settings and Cc/Bcc (which open windows of their own), and the status line. It is
// the startup window; closing it ends the program.
//
// Whether a send is under way is kept only in the caption of cmdSend: "Send Mail" is ready, "Stop"
// is sending. Send Mail hands the SMTP client one checked request; the client reports its steps and
// its outcome back, and the window turns them into the status line, the box and its own state. A
// send with a login and no password at hand first asks the keyring, then the person.
#pragma once

#include "platform/forms/form.h"
#include "settings/ConnectionSettings.h"
#include "settings/Keyring.h"
#include "smtp/SecretBytes.h"
#include "smtp/MessageSource.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientListener.h"

#include <QList>

#include <cstdint>
#include <optional>

namespace forms {
class EditBox;
class Label;
class Shape;
} // namespace forms

class CommandButton;
class DraftKeeper;
class FormControl;
class MessageText;
class TextBox;

class formMain : public forms::Form, private SmtpClientListener
{
    Q_OBJECT

public:
    // Builds the window from its stored layout and makes it the SMTP client's host. Show() loads
    // and shows it, centred on the screen.
    formMain();
    ~formMain() override;

    // Send or Stop, as a click on cmdSend.
    void cmdSend_Click();
    // Unlocks (True) or locks (False) the five inputs; bolEnable is a 16-bit truth value.
    void prcEnableControls(int bolEnable);

    // The message box's text as a copy kept in step with the box, which also knows whether it
    // fits 7bit: a send starts on it at once, however large it is.
    std::unique_ptr<MessageSource> openMessage() const;
    void setStatusCaption(const QString& strCaption);

    // The protection, login and CA file that every send from here on uses.
    void setConnectionSettings(const ConnectionSettings& settings) { m_settings = settings; }
    const ConnectionSettings& connectionSettings() const { return m_settings; }
    // The login's password for this run; each send takes a copy, wiped when that send ends. A
    // password set here is already where it belongs: nothing is stored for it after a login.
    void setPassword(SecretBytes password);
    bool hasPassword() const { return !m_password.isEmpty(); }
    // The desktop's keyring, shared with the settings window; its answers die with this window.
    Keyring& keyring() { return *m_keyring; }
    // The keyring's entry for a user on the server as typed ("host", "host:port"); empty where
    // the server field names no server.
    static QString keyringKey(const QString& strUser, const QString& strServer);

    // The window's one SMTP client (tests look at its connection).
    const SmtpClient& client() const { return m_client; }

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
    CommandButton* cmdSettings = nullptr;
    // Copies and blind copies; its caption counts them.
    CommandButton* cmdCopies = nullptr;
    forms::Shape* Shape2 = nullptr;
    forms::Shape* shapeStatus = nullptr;
    // The progress of a long send: a thin line along the bottom edge of the status box.
    forms::Shape* shapeProgress = nullptr;
    forms::Shape* shapeBorder = nullptr;

signals:
    // The status line changed; and a send ended with this outcome.
    void statusChanged(const QString& strCaption);
    void sendFinished(bool bolSent);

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

    // The checked request of the fields as typed, or a box that says what is wrong and nothing.
    std::optional<SendRequest> prcCheckedRequest();
    // A send with a login and no password at hand asks the keyring, then the person.
    void prcFindPassword(SendRequest request);
    void prcKeyringAnswered(quint64 attempt, Keyring::Answer answer, SecretBytes password);
    void prcAskPassword(SendRequest request, bool bolNoKeyring);
    void prcConnect(SendRequest request);
    void prcStopSend();
    // After the server accepted a password typed in the password window with Remember ticked.
    void prcRememberPassword();
    // The box after a refused password; true for "Enter password".
    bool prcAskAfterRefusal(const SmtpOutcome& outcome);

    void cmdClear_Click();
    void cmdAbout_Click();
    void cmdSettings_Click();
    void cmdCopies_Click();
    void prcShowCopies();
    // The server, the sender and the connection settings remembered from an earlier run.
    void prcRestoreSettings();
    void prcFocusFirstEmptyInput();
    void prcFocusFirstBlankInput();
    void FormControl1_FormClose();

    // SmtpClientListener
    void smtpStepChanged(SmtpStep step) override;
    void smtpNotice(Notice notice, const QString& detail) override;
    void smtpFinished(const SmtpOutcome& outcome) override;
    void smtpProgress(double share) override;
    void prcHideProgress();

    MessageText* m_messageText = nullptr;
    DraftKeeper* m_draft = nullptr;
    SmtpClient m_client{*this};
    // The server as typed for the send under way, for the status lines.
    QString m_server;
    ConnectionSettings m_settings;
    SecretBytes m_password;
    Keyring* m_keyring = nullptr;
    // Counts the sends begun and stopped, so a keyring or password answer meant for a send that
    // has since been stopped finds it gone.
    quint64 m_attempt = 0;
    // The request held while its password is looked for.
    std::optional<SendRequest> m_waiting;
    // Where the password of the send under way goes once the server accepts it (empty: nowhere).
    QString m_storeUnder;
    SmtpStep m_lastStep = SmtpStep::Idle;
    // The Cc and Bcc fields as typed in the copies window.
    QString m_cc;
    QString m_bcc;
};
