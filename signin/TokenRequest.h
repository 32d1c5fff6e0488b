// One request to the token address (RFC 6749 4.1.3, 6): the form POST over HTTPS, with the extra
// certificates to trust where the token address is a server of one's own, and the reading of its
// JSON answer: the tokens, or what failed in the provider's words. The secrets in the form go to
// the token address alone, never along a redirect, and the form is wiped once its answer is in.
#pragma once

#include "common/SecretBytes.h"
#include "signin/ProviderWords.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <memory>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

class TokenRequest : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        enum class Kind {
            Tokens,
            Refused,      // invalid_grant: the code or refresh token is no good
            BadClient,    // invalid_client, unauthorized_client
            ServiceError, // another error of the token service, or an answer that cannot be read
            Unreachable,  // no connection, or a certificate that failed its check
        };

        Kind kind = Kind::ServiceError;
        QString words; // for the person, where it failed; scrubbed of the secrets sent
        SecretBytes accessToken;
        SecretBytes refreshToken; // empty where the server sent none
        QDateTime expiry;         // invalid where the server named none
    };

    // `scrub` takes the caller's secrets out of the provider's words before they are cut to length.
    explicit TokenRequest(Scrub scrub, QObject* parent = nullptr);
    ~TokenRequest() override;

    // Certificates to trust besides the system's for the token address.
    void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    const QList<QSslCertificate>& extraCaCertificates() const { return m_extraCa; }

    // Trades an authorization code for tokens, with the PKCE verifier that proves it ours.
    void exchangeCode(const QUrl& tokenUrl, const SecretBytes& code, const QString& redirectUri,
                      const QString& clientId, const SecretBytes& verifier, const SecretBytes& clientSecret);
    // Trades a refresh token for a new access token.
    void refresh(const QUrl& tokenUrl, const SecretBytes& refreshToken, const QString& clientId,
                 const SecretBytes& clientSecret);
    // Drops the request under way without a word and wipes its form.
    void abort();

    // After finished(): the answer, taken once.
    Answer takeAnswer() { return std::exchange(m_answer, Answer()); }

signals:
    // The token address answered, or could not be asked. Emitted from the reply's own handler.
    void finished();

private:
    void post(const QUrl& tokenUrl, SecretBytes body);
    void onReply();
    void read(QNetworkReply* reply);

    Scrub m_scrub;
    QList<QSslCertificate> m_extraCa;
    QUrl m_tokenUrl;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body; // the request's body, wiped once its reply is done
    Answer m_answer;
};
