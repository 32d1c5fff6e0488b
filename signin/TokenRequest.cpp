#include "signin/TokenRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace {

// How long the token address may take to answer.
constexpr int kTokenTimeLimitMs = 30 * 1000;

// One form field (application/x-www-form-urlencoded): everything but the unreserved characters is
// percent-encoded, so "+", "/" and "=" in a token arrive as they were.
void appendField(SecretBytes& body, QByteArrayView name, QByteArrayView value)
{
    if (!body.isEmpty()) {
        body.append("&");
    }
    body.append(name);
    body.append("=");
    QByteArray encoded = QUrl::toPercentEncoding(QByteArray::fromRawData(value.data(), value.size()));
    body.append(encoded);
    SecretBytes::wipe(encoded);
}

QByteArrayView view(const SecretBytes& secret)
{
    return QByteArrayView(secret.data(), qsizetype(secret.size()));
}

} // namespace

TokenRequest::TokenRequest(Scrub scrub, QObject* parent)
    : QObject(parent)
    , m_scrub(std::move(scrub))
{
}

TokenRequest::~TokenRequest()
{
    abort();
}

void TokenRequest::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    m_extraCa = certificates;
}

void TokenRequest::exchangeCode(const QUrl& tokenUrl, const SecretBytes& code, const QString& redirectUri,
                                const QString& clientId, const SecretBytes& verifier,
                                const SecretBytes& clientSecret)
{
    SecretBytes body;
    appendField(body, "grant_type", "authorization_code");
    appendField(body, "code", view(code));
    appendField(body, "redirect_uri", redirectUri.toUtf8());
    appendField(body, "client_id", clientId.toUtf8());
    appendField(body, "code_verifier", view(verifier));
    if (!clientSecret.isEmpty()) {
        appendField(body, "client_secret", view(clientSecret));
    }
    post(tokenUrl, std::move(body));
}

void TokenRequest::refresh(const QUrl& tokenUrl, const SecretBytes& refreshToken, const QString& clientId,
                           const SecretBytes& clientSecret)
{
    SecretBytes body;
    appendField(body, "grant_type", "refresh_token");
    appendField(body, "refresh_token", view(refreshToken));
    appendField(body, "client_id", clientId.toUtf8());
    if (!clientSecret.isEmpty()) {
        appendField(body, "client_secret", view(clientSecret));
    }
    post(tokenUrl, std::move(body));
}

void TokenRequest::abort()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    SecretBytes::wipe(m_body);
    m_answer = Answer();
}

void TokenRequest::post(const QUrl& tokenUrl, SecretBytes body)
{
    abort();
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
    }
    m_tokenUrl = tokenUrl;
    QNetworkRequest request(tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A redirect would carry the secrets to an address nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTokenTimeLimitMs);
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCa);
        request.setSslConfiguration(tls);
    }
    m_body = QByteArray(body.data(), qsizetype(body.size()));
    body.clear();
    m_reply = m_network->post(request, m_body);
    connect(m_reply, &QNetworkReply::finished, this, &TokenRequest::onReply);
}

void TokenRequest::onReply()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    SecretBytes::wipe(m_body);
    m_answer = Answer();
    read(reply);
    emit finished();
}

void TokenRequest::read(QNetworkReply* reply)
{
    using Kind = Answer::Kind;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray data = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    SecretBytes::wipe(data);
    const QJsonObject object = document.object();
    const QString host = m_tokenUrl.host();

    if (status == 0) {
        // No HTTP answer at all; with TLS failing, nothing secret was sent.
        const bool tls = reply->error() == QNetworkReply::SslHandshakeFailedError;
        m_answer.kind = Kind::Unreachable;
        m_answer.words = (tls ? u"The certificate of "_qs + host + u" was not accepted: "_qs
                              : u"The token service at "_qs + host + u" could not be reached: "_qs)
            + reply->errorString() + u'.';
        return;
    }
    if (status != 200) {
        const QString error = object.value(u"error").toString();
        const QString description = object.value(u"error_description").toString();
        if (error == u"invalid_grant"_qs) {
            m_answer.kind = Kind::Refused;
            m_answer.words = u"The sign-in is no longer valid ("_qs
                + providerWords(error, description, m_scrub) + u"); sign in again."_qs;
        } else if (error == u"invalid_client"_qs || error == u"unauthorized_client"_qs) {
            m_answer.kind = Kind::BadClient;
            m_answer.words = u"The provider does not accept this client ID or secret ("_qs
                + providerWords(error, description, m_scrub) + u"); check them in the settings."_qs;
        } else if (!error.isEmpty()) {
            m_answer.kind = Kind::ServiceError;
            m_answer.words = u"The token service refused the request ("_qs
                + providerWords(error, description, m_scrub) + u")."_qs;
        } else {
            m_answer.kind = Kind::ServiceError;
            m_answer.words =
                u"The token service at "_qs + host + u" answered HTTP "_qs + QString::number(status) + u' '
                + limitedWords(
                    m_scrub(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()))
                + u'.';
        }
        return;
    }
    QByteArray accessToken = object.value(u"access_token").toString().toUtf8();
    if (parseError.error != QJsonParseError::NoError || accessToken.isEmpty()
        || object.value(u"token_type").toString().compare(u"bearer"_qs, Qt::CaseInsensitive) != 0) {
        SecretBytes::wipe(accessToken);
        m_answer.kind = Kind::ServiceError;
        m_answer.words = u"The answer of the token service at "_qs + host + u" holds no bearer token."_qs;
        return;
    }
    m_answer.kind = Kind::Tokens;
    m_answer.accessToken = SecretBytes(accessToken);
    SecretBytes::wipe(accessToken);
    bool ok = false;
    const qlonglong seconds = object.value(u"expires_in").toVariant().toLongLong(&ok);
    m_answer.expiry = ok && seconds > 0 ? QDateTime::currentDateTimeUtc().addSecs(seconds) : QDateTime();
    QByteArray refreshToken = object.value(u"refresh_token").toString().toUtf8();
    m_answer.refreshToken = SecretBytes(refreshToken);
    SecretBytes::wipe(refreshToken);
}
