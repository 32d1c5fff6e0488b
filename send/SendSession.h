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

#include <functional>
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

    // What the session asks after the server refused the password or the token: whether to try
    // again. The window shows `text` in the error box with `action` beside Cancel and answers with
    // questionAnswered.
    struct Question
    {
        enum class Kind {
            EnterPassword, // the password was refused: type it again
            SignInAgain,   // a renewed token was refused: sign in again in the browser
        };
        Kind kind = Kind::EnterPassword;
        QString text;
        QString action;
    };

    // Builds the request of the compose window's fields as they stand (locked while a send runs),
    // or nothing where they no longer make one (the window has said why).
    using RequestMaker = std::function<std::optional<SendRequest>()>;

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
    // Set once by the window: how a send that is tried again gets its request afresh.
    void setRequestMaker(RequestMaker maker) { m_makeRequest = std::move(maker); }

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
    // The answer to questionAsked. Yes starts the same send again from a request built afresh of
    // the same (locked) fields: after a refused password the password is asked, after a refused
    // token the browser signs in. No ends the send.
    void questionAnswered(bool again);
    // The small window of the browser sign-in was cancelled: the send ends as Stop ends it.
    void signInCancelled();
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
    // While the password window is open, the keyring turned out to be missing: Remember is locked
    // and the window says the password lasts this run.
    void keyringMissing();
    // The send ended with this outcome (every outcome, sent or not); the words follow as the status
    // line, a box (failed) or a question (questionAsked).
    void finished(const SmtpOutcome& outcome);
    // The send failed: the words of its error box. The window shows the box before returning and
    // is ready again after it.
    void failed(const QString& words);
    // The server refused the password or the token: ask whether to try again, before returning,
    // and answer with questionAnswered.
    void questionAsked(const SendSession::Question& question);
    // The browser sign-in has begun: show "Sign in to <provider> in your browser…" with Cancel
    // (signInCancelled) until the phase leaves SigningIn.
    void signInWanted(const QString& provider);
    // The sign-in could not give a token, in words for a box; the window is ready again after it.
    void signInFailed(const QString& words);

private:
    // Where a send (re)starts: from the click, after a refused password, after a refused token
    // (the browser signs in), and the renewal of a token the server refused.
    enum class Restart { Start, PasswordAgain, SignInAgain, RenewToken };
    // How a send ends: the words it leaves on the status line and in its transcript (null: as they
    // stand), whether Stop's close of the client comes now, and whether anybody is told.
    struct Ending
    {
        QString status;
        QString transcript;
        bool stopsClient = true;
        bool told = true;
    };

    // The lifecycle, in the order a send meets it.
    // The one path into a send: a new attempt with this request, from the step `restart` names.
    // False where the files refused it (the box has been asked for).
    bool begin(SendRequest request, Restart restart);
    // Checks and measures the files into the request; the words of a refusal where one fails.
    std::optional<QString> attachFiles(SendRequest& request) const;
    void confirmClearLogin();
    void findPassword();
    void askPassword(bool noKeyring);
    // While the password window is open: whether a keyring is there at all.
    void probeKeyring();
    void connectServer();
    // A failure the window shows before the send is ready again: its box, or the question whether to
    // try again. The client has closed the connection already.
    void showFailure(const SmtpOutcome& outcome);
    std::optional<Question> questionAfter(const SmtpOutcome& outcome) const;
    // The one end of a send, whatever ended it: the transcript ends, the client is closed, the
    // sign-in cancelled, the pending request forgotten and the attempt counted (so late answers find
    // the send gone), the progress line hidden, then the status and the phase set.
    void end(const Ending& ending);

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
    void smtpConnected() override;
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
    RequestMaker m_makeRequest;
    // The question asked after a refusal and not yet answered.
    std::optional<Question> m_question;
};
