// One send from the click to its last status line, with no widget: the checked request comes in,
// the login's consent and password are found (the credentials, then the person), the SMTP client
// runs, and its facts go out as words and one phase. The compose window shows them; a test records
// them. It is the client's one listener.
#pragma once

#include "send/SendWords.h"
#include "send/TranscriptLog.h"
#include "settings/Credentials.h"
#include "signin/OAuth2SignIn.h"
#include "smtp/SendRequest.h"
#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientListener.h"

#include <QObject>
#include <QString>

#include <optional>

class SendSession : public QObject, private SmtpClientListener
{
    Q_OBJECT

public:
    // Where a send stands. Every phase but Ready is a send under way: the window shows Stop and
    // locks its inputs. A late answer (keyring, password, box) finds the phase changed and is dropped.
    enum class Phase {
        Ready,
        ConfirmingClearLogin, // the person is asked whether the login may go out unencrypted
        ConfirmingTokenHost,  // the person is asked whether a provider's token may go to another host
        FindingPassword,      // the keyring is asked; nothing is connected yet
        AskingPassword,       // the password window is open
        RenewingSignIn,       // an OAuth2 access token is renewed; nothing is connected yet
        SigningIn,            // the browser sign-in waits; nothing is connected yet
        Sending,              // the client runs
        Stopping,             // the client has ended; the window shows why before it is ready
    };
    Q_ENUM(Phase)

    // What the password window asks.
    struct PasswordQuestion
    {
        QString user;
        // The server as typed.
        QString server;
        // Whether Remember starts ticked.
        bool remember = false;
        // No keyring answered: Remember is locked and the window says the password lasts this run.
        bool noKeyring = false;
    };

    explicit SendSession(Credentials& credentials, QObject* parent = nullptr);
    ~SendSession() override;

    Phase phase() const { return m_phase; }
    bool isSending() const { return m_phase != Phase::Ready; }
    QString status() const { return m_status; }
    // The one SMTP client (tests look at its connection).
    const SmtpClient& client() const { return m_client; }
    SmtpClient& client() { return m_client; }
    Credentials& credentials() { return m_credentials; }
    // This run's last sends, word for word, for the Log window.
    TranscriptLog& transcripts() { return m_transcripts; }
    const TranscriptLog& transcripts() const { return m_transcripts; }

    // A checked request; `senderAsTyped` is remembered with the server once the send really starts.
    // The files to attach are checked first: one that cannot be read is refused with its name, and
    // nothing is connected.
    void start(SendRequest request, const QString& senderAsTyped = QString());

    // The files that go with the next sends, in order, each once; they stay until changed. The
    // list is the session's only, never remembered between runs.
    void setAttachments(const QStringList& paths);
    void addAttachments(const QStringList& paths);
    const QStringList& attachments() const { return m_attachments; }
    // Stop, wherever the send stands; the window is ready again.
    void stop();
    // The window closes: everything under way is dropped without a word.
    void abandon();
    // The answer to clearLoginWanted.
    void clearLoginAnswered(bool agreed);
    // The answer to tokenHostWanted.
    void tokenHostAnswered(bool agreed);
    // The answers of the password window.
    void passwordGiven(SecretBytes password, bool remember);
    void passwordCancelled();
    // After the server refused the password and the person chose to type it again: the same send,
    // from a request built afresh of the same (locked) fields.
    void retryAfterRefusal(SendRequest request);
    // The small window of the browser sign-in was cancelled: the send ends as Stop ends it.
    void signInCancelled();
    // After the server refused a renewed token and the person chose "Sign in again": the browser
    // sign-in, then the same send from a request built afresh.
    void signInAgain(SendRequest request);
    // The OAuth2 sign-in that a send runs (tests set its browser and its trusted certificates).
    OAuth2SignIn& signIn() { return m_signIn; }

signals:
    void attachmentsChanged(const QStringList& paths);
    // A send was refused before anything was connected (a file that cannot be read): the box's words.
    void refused(const QString& words);
    void phaseChanged(SendSession::Phase phase);
    // The status line, worded.
    void statusChanged(const QString& status);
    void stepChanged(SmtpStep step);
    // The share of the message the socket has taken, while it goes out; progressEnded when the line
    // has nothing more to show.
    void progress(double share);
    void progressEnded();
    // The login would go out unencrypted to a user on a server nobody agreed to: ask, then answer
    // with clearLoginAnswered.
    void clearLoginWanted();
    // A known provider's token would go to `host`, which is not one of the provider's mail servers,
    // for a login nobody agreed to: ask, then answer with tokenHostAnswered.
    void tokenHostWanted(const QString& host, const QString& provider);
    // A password is needed and none is at hand: ask, then answer with passwordGiven or
    // passwordCancelled.
    void passwordWanted(const SendSession::PasswordQuestion& question);
    // The send ended with this outcome. For a failure the window shows its box before returning;
    // after a refused password it may call retryAfterRefusal.
    void finished(const SmtpOutcome& outcome);
    // The browser sign-in has begun: show "Sign in to <provider> in your browser…" with Cancel
    // (signInCancelled) until the phase leaves SigningIn.
    void signInWanted(const QString& provider);
    // The sign-in could not give a token, in words for a box; the window is ready again after it.
    void signInFailed(const QString& words);

private:
    // The lifecycle, in the order a send meets it.
    // Checks and measures the files into the request; the words of a refusal where one fails.
    std::optional<QString> attachFiles(SendRequest& request) const;
    void confirmClearLogin();
    void findPassword();
    void askPassword(bool noKeyring);
    void connectServer();
    void endReady(const QString& status);

    // An OAuth2 login: a token at hand before anything is connected.
    bool usesToken() const;
    void confirmTokenHost();
    // What an agreement to send a provider's token to this host is kept under: the provider and the
    // login's key.
    QString tokenHostPair() const;
    void findToken();
    void renewToken();
    void signInInBrowser(const QString& status = SendWords::kSigningIn);
    void onSignedIn();
    void onSignInFailed(OAuth2SignIn::Failure failure, const QString& words);
    // The server refused the token: renewed once and sent again on a new connection. False where
    // that was done already for this send, or the request cannot be had back.
    bool renewAfterRefusal();
    void endWithSignInFailure(const QString& words);

    void setPhase(Phase phase);
    void setStatus(const QString& status);

    // SmtpClientListener
    void smtpStepChanged(SmtpStep step) override;
    void smtpNotice(Notice notice, const QString& detail) override;
    void smtpLoginAccepted() override;
    void smtpFinished(const SmtpOutcome& outcome) override;
    void smtpProgress(double share) override;
    void smtpWire(const WireLine& line) override;

    Credentials& m_credentials;
    // Before the client: it outlives the client's last words.
    TranscriptLog m_transcripts;
    SmtpClient m_client{*this};
    Phase m_phase = Phase::Ready;
    QString m_status = SendWords::kReady;
    // The request held while consent and password are found.
    std::optional<SendRequest> m_pending;
    QString m_senderAsTyped;
    // The server as typed for the send under way, for the status lines; and its login's key.
    QString m_server;
    QString m_key;
    bool m_noKeyring = false;
    OAuth2SignIn m_signIn;
    // The token was renewed after the server refused it, in this send: a second refusal is shown.
    bool m_renewedAfterRefusal = false;
    // Counts the sends begun and stopped, so a keyring answer meant for a send since stopped finds
    // it gone even when a new send waits in the same phase.
    quint64 m_attempt = 0;
    QStringList m_attachments;
};
