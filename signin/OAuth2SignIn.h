// Signing in with OAuth2 from a desktop program: the authorization code with PKCE S256 (RFC 7636)
// through the system browser and a loopback redirect (RFC 8252 7.3), and the token requests that
// follow it (RFC 6749 4.1.3, 6). A QObject with no widgets: it says in words what went wrong and
// hands out the tokens; the caller keeps them.
//
// The flow is our own, on QNetworkAccessManager and a QTcpServer, rather than QtNetworkAuth 6.4:
// that one reports nothing at all when the state is wrong, the code missing or the token request
// refused (HTTP 400, TLS), and then stays stuck; it sends the refresh token without URL-encoding
// (a "+" arrives as a space and the refresh fails), always names 127.0.0.1 in the redirect, and
// tells the browser "signed in" before the token request has even ended. Each of those is a failure
// that would never reach the person.
//
// The flow drives two parts of its own: a LoopbackListener that takes the browser's answer, and a
// TokenRequest that asks the token address; it decides what each outcome means and tells it.
//
// The listener takes one answer whose state is ours; any other answer is refused and changes
// nothing. The browser's tab stays waiting until the token request has ended, so its page tells
// the truth. Secrets (the code, the verifier, the tokens, the client secret) are SecretBytes, go
// only to the token address over HTTPS, and are scrubbed from every text that could show one.
#pragma once

#include "common/SecretBytes.h"
#include "signin/LoopbackListener.h"
#include "signin/TokenRequest.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class OAuth2SignIn : public QObject
{
    Q_OBJECT

public:
    // Who signs in where. The client secret only where the provider issued one to a desktop app.
    struct Client
    {
        QUrl authorizationUrl;
        QUrl tokenUrl;
        QString scope;
        QString redirectHost = QStringLiteral("127.0.0.1"); // or "localhost"
        QString clientId;
        SecretBytes clientSecret;
        QString user; // the login_hint; empty: none
    };

    enum class Failure {
        None,
        Declined,     // the provider's page answered with an error (access_denied, ...)
        TimedOut,     // nobody finished the sign-in in time
        Refused,      // invalid_grant: the code or refresh token is no good; sign in again
        BadClient,    // invalid_client, unauthorized_client: the client ID or secret is wrong
        ServiceError, // another error of the token service, or an answer that cannot be read
        Unreachable,  // no connection, or a certificate that failed its check
        CannotStart,  // no listener, no browser, or an address that is not HTTPS
    };

    // Opens the sign-in address in a browser; false when none could be started.
    using Opener = std::function<bool(const QUrl&)>;

    static constexpr std::chrono::minutes kDefaultTimeLimit{5};

    explicit OAuth2SignIn(QObject* parent = nullptr);
    ~OAuth2SignIn() override;

    // The browser opener; QDesktopServices::openUrl (xdg-open, which honours $BROWSER) by default.
    void setOpener(Opener opener);
    // How long the browser sign-in may take; five minutes by default.
    void setTimeLimit(std::chrono::milliseconds limit);
    // Certificates to trust besides the system's for the token address (a server of one's own).
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    const QList<QSslCertificate>& extraCaCertificates() const { return m_tokenRequest.extraCaCertificates(); }

    // Starts a browser sign-in. Ends with signedIn() or failed(), never both, never twice, and
    // always from the event loop: never from inside this call nor from inside a network handler.
    void signIn(Client client);
    // Trades a refresh token for a new access token. Ends as signIn() does.
    void refresh(Client client, const SecretBytes& refreshToken);
    // Ends what runs without a word; nothing is emitted, not even an ending already found and not
    // yet told.
    void cancel();
    bool isRunning() const { return m_running; }

    // The redirect address of the sign-in under way ("http://127.0.0.1:<port>/"), empty otherwise.
    QString redirectUri() const { return m_redirectUri; }

    // After signedIn(): the tokens, taken once. The refresh token is the new one where the server
    // sent one, else the one refreshed with; the expiry is invalid when the server named none.
    SecretBytes takeAccessToken() { return std::move(m_accessToken); }
    SecretBytes takeRefreshToken() { return std::move(m_refreshToken); }
    QDateTime expiry() const { return m_expiry; }
    Failure failure() const { return m_failure; }

signals:
    void signedIn();
    // `words` are for the person: what failed and what to do; never a secret.
    void failed(OAuth2SignIn::Failure failure, const QString& words);

private:
    void onAnswered();
    void onTokens();
    void succeed();
    void fail(Failure failure, QString words);
    void report(std::function<void()> tell);
    void reset();
    QString scrubbed(QString text) const;

    Opener m_opener;
    std::chrono::milliseconds m_timeLimit = kDefaultTimeLimit;

    Client m_client;
    bool m_running = false;
    SecretBytes m_verifier;
    SecretBytes m_code;
    QString m_redirectUri;
    LoopbackListener m_listener;
    QTimer m_timer;
    TokenRequest m_tokenRequest;

    SecretBytes m_accessToken;
    SecretBytes m_refreshToken;
    SecretBytes m_oldRefreshToken;
    QDateTime m_expiry;
    Failure m_failure = Failure::None;
    // Counts the resets: an ending queued before the last one belongs to a run that is over.
    quint64 m_run = 0;
};
