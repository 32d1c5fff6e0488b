// The compose window: five inputs (server, sender, recipient, subject, message), Send Mail / Stop,
// Clear and About, Settings and Cc/Bcc (which open windows of their own), and the status line. It is
// the startup window; closing it ends the program.
//
// A view of the send: Send Mail hands the send session one checked request, and the session's phase
// sets the caption of cmdSend ("Send Mail" ready, "Stop" sending) and the locks; its words go to
// the status line and its outcome to a box. The window opens the windows that ask the person (the
// password window, the settings window, the boxes) and hands the answers back.
#pragma once

#include "common/SecretBytes.h"
#include "message/MessageSource.h"
#include "platform/forms/form.h"
#include "send/SendSession.h"
#include "settings/Credentials.h"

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

class formMain : public forms::Form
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

    // The login, the settings and the keyring (the settings window works on them).
    Credentials& credentials() { return m_credentials; }
    // For the tests and the benchmarks: settings for this run, and the password held for the
    // login in the settings on the server as typed now.
    void setConnectionSettings(const ConnectionSettings& settings) { m_credentials.useForThisRun(settings); }
    const ConnectionSettings& connectionSettings() const { return m_credentials.settings(); }
    void setPassword(SecretBytes password);
    bool hasPassword() const;
    Keyring& keyring() { return m_credentials.keyring(); }

    // The Cc and Bcc fields, as the copies window keeps them (a command line or a mailto: link
    // fills them too); the button's caption and tool tip follow.
    void setCopies(const QString& strCc, const QString& strBcc);
    const QString& copiesCc() const { return m_cc; }
    const QString& copiesBcc() const { return m_bcc; }

    // The files that go with the message (a command line may give them at start); the button's
    // caption counts them. Dropping files anywhere on the window adds them; Clear empties the list.
    void setAttachments(const QStringList& paths) { m_session.setAttachments(paths); }
    void addAttachments(const QStringList& paths) { m_session.addAttachments(paths); }
    const QStringList& attachments() const { return m_session.attachments(); }

    // The window's one send (tests look at its client's connection).
    const SendSession& session() const { return m_session; }
    SendSession& session() { return m_session; }
    const SmtpClient& client() const { return m_session.client(); }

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
    // The files to attach; its caption counts them.
    CommandButton* cmdAttach = nullptr;
    CommandButton* cmdLog = nullptr;
    // At the first start (no server saved), beside the empty server field: the settings window's
    // "Find settings", run from here. Hidden while the field holds text.
    CommandButton* cmdFindSettings = nullptr;
    // Every copy the message goes to, in a line under the message box (a link or a command line
    // can add copies the person never typed); hidden while there are none.
    forms::Label* lblCopies = nullptr;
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void prcBuildLayout();
    TextBox* prcNewTextBox(float sngLeft, float sngTop);
    CommandButton* prcNewButton(const QString& strCaption, float sngLeft);
    forms::Label* prcNewLabel(const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                              float sngHeight, int intAlignment);
    forms::Shape* prcNewShape(float sngLeft, float sngTop, float sngWidth, float sngHeight,
                              int intBorderWidth);
    void prcAlignLabels();
    void prcSetTabOrder();
    void prcNameForScreenReaders();
    QList<QWidget*> prcTabRing() const;
    void prcConnectHandlers();
    void prcConnectKeys();

    // The checked request of the fields as typed, or a box that says what is wrong and nothing.
    std::optional<SendRequest> prcCheckedRequest();

    // What the session says, shown.
    void prcConnectSession();
    void prcShowPhase(SendSession::Phase phase);
    void prcShowProgress(double share);
    void prcHideProgress();
    void prcConfirmClearLogin();
    void prcConfirmTokenHost(const QString& strHost, const QString& strProvider);
    void prcAskPassword(const SendSession::PasswordQuestion& question);
    void prcShowOutcome(const SmtpOutcome& outcome);
    // The error box of a failed send, and the box after a refused password or token, which offers
    // to try again ("Enter password", "Sign in again").
    void prcShowFailure(const QString& strWords);
    void prcAskAgain(const SendSession::Question& question);
    // The OAuth2 sign-in of a send: the small window while the browser signs in, and the box when it
    // failed.
    void prcWaitForSignIn(const QString& strProvider);
    void prcShowSignInFailure(const QString& strWords);

    void cmdClear_Click();
    void cmdAbout_Click();
    void cmdSettings_Click();
    void prcSetServerText(const QString& strServer);
    void cmdFindSettings_Click();
    void prcShowFirstStartFind();
    void cmdCopies_Click();
    void cmdLog_Click();
    void prcShowCopies();
    void prcBuildCopiesLine();
    void prcShowCopiesLine(bool bolShown);
    // Whether the copies line shows every copy whole.
    bool prcCopiesLineComplete() const;
    // When the line cannot show every copy: a box lists all the recipients first; false unless
    // the person says Yes.
    bool prcConfirmRecipients();
    void cmdAttach_Click();
    void prcShowAttachments(const QStringList& paths);
    // Every part of the window takes a drop of files, the fields too (they would take the file
    // names as text otherwise).
    void prcAcceptFileDrops();
    // The server, the sender and the connection settings remembered from an earlier run.
    void prcRestoreSettings();
    void prcFocusFirstEmptyInput();
    void prcFocusFirstBlankInput();
    void FormControl1_FormClose();

    MessageText* m_messageText = nullptr;
    DraftKeeper* m_draft = nullptr;
    Credentials m_credentials;
    SendSession m_session{m_credentials};
    // The Cc and Bcc fields as typed in the copies window.
    QString m_cc;
    QString m_bcc;
    // The message box and its frame as laid out, without the line of copies under them.
    float m_sngFrameHeight = 0;
    float m_sngMessageHeight = 0;
    // No server was saved from an earlier run: the first-start button shows while the field is empty.
    bool m_bolFirstStart = false;
};
