// A send driven through the real SendSession with no window: the compose fields as plain strings
// made into a request by the real SendRequest::build, the person's answers given in advance, and
// every fact the session reports recorded in order (status lines, phases, the words of its boxes
// and questions, outcomes, shares, password questions). Nothing the window does with those facts is
// repeated here: no caption, no locks, no box on the screen.
#pragma once

#include "send/SendSession.h"
#include "settings/Credentials.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class SessionRecorder
{
public:
    // With a keyring of the test's own (a MemoryKeyring); by default the desktop's, which with no
    // session bus answers "none" at once.
    explicit SessionRecorder(std::unique_ptr<Keyring> keyring = nullptr);
    virtual ~SessionRecorder();

    // Starts a send of the fields as they stand; a request that SendRequest::build refuses is
    // recorded with its words and starts nothing.
    void send();
    // Sends to the given server.
    void send(const QString& strServer);
    // Stop, wherever the send stands.
    void stop() { m_session.stop(); }

    // The words of a failure box as written in a test's table ("title|text", the text as the
    // server's reply left it) turned into the session's: its last line ends taken off and the
    // line that points to the Log added. Words with another title (a request refused before
    // anything was connected) are the session's as they stand.
    static QString withLog(const QString& box);
    static QStringList withLog(const QStringList& boxes);
    // The start of such words, for a check of its start: without its last line ends.
    static QString withoutLineEnds(const QString& start);

    // Runs the event loop until the condition holds or the time is up; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    // The session's phase is Ready: the send has ended, one way or the other.
    bool isReady() const { return m_session.phase() == SendSession::Phase::Ready; }

    SmtpClient& client() { return m_session.client(); }
    SendSession& session() { return m_session; }
    Credentials& credentials() { return m_credentials; }

    // The message for a send's request; by default the text of `message`, read in parts.
    virtual std::unique_ptr<MessageSource> openMessage() const;

    // The compose window's fields, and the copies window's.
    QString server;
    QString from = QStringLiteral("alice@example.org");
    QString to = QStringLiteral("bob@example.net");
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

    // The person's answers, given in advance: to a login in clear, to a token going to another
    // host, to the password window (taken in order; none left is Cancel, each with Remember as
    // given), and to the questions after a refused password or token.
    bool agreeToClearLogin = true;
    bool agreeToTokenHost = true;
    QStringList typedPasswords;
    bool rememberTyped = false;
    bool enterPasswordAfterRefusal = false;
    bool signInAgainAfterRefusal = false;

    // What the session said, in order.
    QString status;
    QStringList statusLines;
    QList<SendSession::Phase> phases;
    // The words of every box and question, each as "title|words": failed, questionAsked (its text)
    // and signInFailed under SendWords::kErrorTitle; refused, and a request SendRequest::build
    // refused, under SendWords::kTitle.
    QStringList boxes;
    // Every question asked after a refusal, with its kind and action.
    QList<SendSession::Question> questions;
    // Every outcome the session reported, in order.
    QList<SmtpOutcome> outcomes;
    // Every share of the message the client reported, in order.
    QList<double> shares;
    // Every password question ("user|server|remember|noKeyring") and clear-login question asked.
    QStringList passwordQuestions;
    int clearLoginQuestions = 0;
    // Every question whether a provider's token may go to another host: "host|provider".
    QStringList tokenHostQuestions;
    int keyringMissing = 0;

private:
    std::optional<SendRequest> buildRequest();
    void onPasswordWanted(const SendSession::PasswordQuestion& question);

    Credentials m_credentials;
    SendSession m_session{m_credentials};
};
