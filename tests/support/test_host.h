// The send as the compose window runs it, without the window: the fields as plain strings, the real
// SendSession (with Credentials; with no session bus the keyring answers "none" at once), and a
// recorder of what the session says: every status line, the button's caption and the locks as the
// window derives them from the phase, every box (shown as the window shows it), every outcome.
#pragma once

#include "send/SendSession.h"
#include "settings/Credentials.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class TestHost
{
public:
    // With a keyring of the test's own (a MemoryKeyring); by default the desktop's, which with no
    // session bus answers "none" at once.
    explicit TestHost(std::unique_ptr<Keyring> keyring = nullptr);
    virtual ~TestHost();

    // Send or Stop, as the window's button: a send builds its request from the fields (a refused
    // one shows the window's box) and hands it to the session; Stop stops the session.
    void cmdSend_Click();
    // Presses Send with the given server.
    void send(const QString& strServer);

    // Closes every real modal message box with OK as soon as it opens, recording "title|text".
    void closeBoxesAutomatically();

    // An error box ("title|text") as the compose window shows it: the text without its last line
    // ends, then the line that points to the Log. Boxes with another title (a request refused
    // before anything was connected) show as they are.
    static QString shownBox(const QString& box);
    static QStringList shownBoxes(const QStringList& boxes);
    // The start of an error box, for a check of its start: without its last line ends.
    static QString shownBoxStart(const QString& start);

    // Runs the event loop until the condition holds or the time is up; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    // The send has ended, one way or the other, and the window is ready again.
    bool isReady() const { return caption == QLatin1String("Send Mail"); }

    SmtpClient& client() { return m_session.client(); }
    SendSession& session() { return m_session; }
    Credentials& credentials() { return m_credentials; }

    // The message for a send's request; by default the text of `message`, read in parts.
    virtual std::unique_ptr<MessageSource> openMessage() const;

    QString server;
    QString from = QStringLiteral("alice@example.org");
    QString to = QStringLiteral("bob@example.net");
    // The copies window's fields.
    QString cc;
    QString bcc;
    QString subject = QStringLiteral("Hello");
    QString message = QStringLiteral("Hi Bob");
    // What the settings would add to a request.
    SendRequest::Security security = SendRequest::Security::Automatic;
    QString caFile;
    QString user;
    // The password held for the run for the login on the server of the next send; empty: none held.
    QString password;
    // What `password` holds: a password or an OAuth2 access token.
    LoginSecret secret = LoginSecret::Password;
    SmtpTimeLimits limits;
    // The person's answers: to a login in clear, to the password window (taken in order; none
    // left is Cancel, each with Remember as given), and to the boxes after a refused password or
    // token.
    bool agreeToClearLogin = true;
    QStringList typedPasswords;
    bool rememberTyped = false;
    bool enterPasswordAfterRefusal = false;
    bool signInAgainAfterRefusal = false;

    QString caption = QStringLiteral("Send Mail");
    QString status;
    QStringList statusLines;
    QList<int> enableCalls;
    QStringList boxes;
    // Every outcome the session reported, in order.
    QList<SmtpOutcome> outcomes;
    // Every share of the message the client reported, in order.
    QList<double> shares;
    // Every password question ("user|server|remember|noKeyring") and clear-login question asked.
    QStringList passwordQuestions;
    int clearLoginQuestions = 0;

private:
    std::optional<SendRequest> buildRequest();
    void showPhase(SendSession::Phase phase);
    void setStatus(const QString& strCaption);
    void enable(int bolEnable);
    void showBox(const QString& text, int style, const QString& title);
    void onQuestion(const SendSession::Question& question);
    void onPasswordWanted(const SendSession::PasswordQuestion& question);

    Credentials m_credentials;
    SendSession m_session{m_credentials};
    QTimer m_boxCloser;
    bool m_showingBox = false;
};
