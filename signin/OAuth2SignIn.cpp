#include "signin/OAuth2SignIn.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>

#include <array>

namespace {

// A browser's request line and headers fit easily; anything longer is not a browser's redirect.
constexpr qsizetype kLongestRequest = 16 * 1024;
// A browser sends its request as soon as it has connected; a connection silent this long is nobody's
// redirect, and would only hold a place.
constexpr int kSilentConnectionMs = 5 * 1000;
// A browser opens a connection or two; more at once come from something else.
constexpr qsizetype kMostConnections = 8;
// How long the token address may take to answer.
constexpr int kTokenTimeLimitMs = 30 * 1000;
// Room enough for a provider's own words about an error.
constexpr qsizetype kLongestDescription = 300;

const QString kSignedInPage = QStringLiteral("Quillpost is signed in; you may close this tab.");

// Base64url without padding (RFC 7636 A).
QByteArray base64Url(QByteArrayView bytes)
{
    return bytes.toByteArray().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray randomBase64Url()
{
    std::array<quint32, 8> words; // 32 bytes: 43 characters, RFC 7636 4.1's recommended size
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    QByteArray encoded = base64Url(QByteArrayView(reinterpret_cast<const char*>(words.data()), sizeof(words)));
    SecretBytes::wipe(words.data(), sizeof(words));
    return encoded;
}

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

QString limited(QString text)
{
    text = text.simplified();
    if (text.size() > kLongestDescription) {
        text = text.left(kLongestDescription) + u'…';
    }
    return text;
}


// The redirect's query is form-encoded (RFC 6749 Appendix B): "+" is a space, then percent-escapes.
QHash<QString, QString> formFields(const QByteArray& query)
{
    QHash<QString, QString> fields;
    for (QByteArray pair : query.split('&')) {
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        const QString key = QUrl::fromPercentEncoding(name);
        if (!fields.contains(key)) {
            fields.insert(key, QUrl::fromPercentEncoding(value));
        }
        SecretBytes::wipe(pair);
    }
    return fields;
}

QString timeLimitWords(std::chrono::milliseconds limit)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 60 && seconds % 60 == 0) {
        const auto minutes = seconds / 60;
        return QString::number(minutes) + (minutes == 1 ? u" minute"_qs : u" minutes"_qs);
    }
    return QString::number(seconds) + (seconds == 1 ? u" second"_qs : u" seconds"_qs);
}

} // namespace

OAuth2SignIn::OAuth2SignIn(QObject* parent)
    : QObject(parent)
    , m_opener([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        fail(Failure::TimedOut, u"Nobody finished the sign-in in the browser within "_qs + timeLimitWords(m_timeLimit)
                                    + u"; try again."_qs);
    });
}

OAuth2SignIn::~OAuth2SignIn()
{
    reset();
}

void OAuth2SignIn::setOpener(Opener opener)
{
    m_opener = std::move(opener);
}

void OAuth2SignIn::setTimeLimit(std::chrono::milliseconds limit)
{
    m_timeLimit = limit;
}

void OAuth2SignIn::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    m_extraCa = certificates;
}

void OAuth2SignIn::signIn(Client client)
{
    reset();
    m_client = std::move(client);
    m_accessToken.clear();
    m_refreshToken.clear();
    m_expiry = QDateTime();
    m_failure = Failure::None;
    m_running = true;
    if (m_client.clientId.trimmed().isEmpty()) {
        fail(Failure::CannotStart, u"A client ID is needed to sign in; enter it in the settings."_qs);
        return;
    }
    if (m_client.authorizationUrl.scheme() != u"https"_qs || m_client.tokenUrl.scheme() != u"https"_qs) {
        fail(Failure::CannotStart, u"The sign-in and token addresses must begin with https://."_qs);
        return;
    }
    QString listenError;
    if (!listen(&listenError)) {
        fail(Failure::CannotStart,
             u"Quillpost could not wait for the browser's answer on this computer: "_qs + listenError + u'.');
        return;
    }
    m_redirectUri = u"http://"_qs + m_client.redirectHost + u':' + QString::number(m_listener->serverPort()) + u'/';

    m_state = randomBase64Url();
    QByteArray verifier = randomBase64Url();
    m_verifier = SecretBytes(verifier);
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    SecretBytes::wipe(verifier);

    // Every value percent-encoded by hand: QUrlQuery would leave "+" alone, which a server reads
    // as a space.
    QByteArray query = m_client.authorizationUrl.query(QUrl::FullyEncoded).toLatin1();
    const auto add = [&query](QByteArrayView name, const QString& value) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += name.toByteArray() + '=' + QUrl::toPercentEncoding(value);
    };
    add("response_type", u"code"_qs);
    add("client_id", m_client.clientId.trimmed());
    add("redirect_uri", m_redirectUri);
    add("scope", m_client.scope);
    add("state", QString::fromLatin1(m_state));
    add("code_challenge", QString::fromLatin1(challenge));
    add("code_challenge_method", u"S256"_qs);
    if (!m_client.user.isEmpty()) {
        add("login_hint", m_client.user);
    }
    QUrl url = m_client.authorizationUrl;
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);

    m_timer.start(m_timeLimit);
    if (!m_opener(url)) {
        fail(Failure::CannotStart, u"No web browser could be opened for the sign-in."_qs);
    }
}

void OAuth2SignIn::refresh(Client client, const SecretBytes& refreshToken)
{
    reset();
    m_client = std::move(client);
    m_accessToken.clear();
    m_refreshToken.clear();
    m_expiry = QDateTime();
    m_failure = Failure::None;
    m_running = true;
    if (m_client.tokenUrl.scheme() != u"https"_qs) {
        fail(Failure::CannotStart, u"The token address must begin with https://."_qs);
        return;
    }
    m_oldRefreshToken.clear();
    m_oldRefreshToken.append(refreshToken);
    SecretBytes body;
    appendField(body, "grant_type", "refresh_token");
    appendField(body, "refresh_token", view(refreshToken));
    appendField(body, "client_id", m_client.clientId.trimmed().toUtf8());
    if (!m_client.clientSecret.isEmpty()) {
        appendField(body, "client_secret", view(m_client.clientSecret));
    }
    requestTokens(std::move(body));
}

void OAuth2SignIn::cancel()
{
    if (m_browser) {
        answerBrowser(m_browser, 200, u"The sign-in was cancelled in Quillpost. You may close this tab."_qs);
    }
    reset();
}

// The loopback literal, on a port the system picks (RFC 8252 7.3). A redirect to "localhost" may
// reach either loopback address, as the browser resolves it: both are ours on the same port, or
// another program could take the one left free and receive the answer.
bool OAuth2SignIn::listen(QString* error)
{
    const bool bolBothFamilies = m_client.redirectHost == u"localhost"_qs;
    // A port free on 127.0.0.1 may be taken on ::1; the system picks again.
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        closeListeners();
        m_listener = std::make_unique<QTcpServer>();
        if (!m_listener->listen(QHostAddress::LocalHost, 0)) {
            *error = m_listener->errorString();
            m_listener.reset();
            return false;
        }
        connect(m_listener.get(), &QTcpServer::newConnection, this,
                [this, listener = m_listener.get()] { onNewConnection(listener); });
        if (!bolBothFamilies) {
            return true;
        }
        m_listener6 = std::make_unique<QTcpServer>();
        if (m_listener6->listen(QHostAddress::LocalHostIPv6, m_listener->serverPort())) {
            connect(m_listener6.get(), &QTcpServer::newConnection, this,
                    [this, listener = m_listener6.get()] { onNewConnection(listener); });
            return true;
        }
        const bool bolTaken = m_listener6->serverError() == QAbstractSocket::AddressInUseError;
        m_listener6.reset();
        if (!bolTaken) {
            // A system without IPv6 loopback: "localhost" can only be 127.0.0.1 there.
            return true;
        }
    }
    closeListeners();
    *error = u"no port was free on both 127.0.0.1 and ::1"_qs;
    return false;
}

void OAuth2SignIn::closeListeners()
{
    for (std::unique_ptr<QTcpServer>* listener : {&m_listener, &m_listener6}) {
        if (*listener) {
            (*listener)->close();
            listener->reset();
        }
    }
}

void OAuth2SignIn::onNewConnection(QTcpServer* listener)
{
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        if (findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size() >= kMostConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onBrowserData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kSilentConnectionMs, socket, [this, socket] {
            // The tab that waits for the outcome, and a page being written, are no silent connections.
            if (socket != m_browser && !socket->property("answered").toBool()) {
                socket->abort();
            }
        });
    }
}

void OAuth2SignIn::onBrowserData(QTcpSocket* socket)
{
    // Each socket keeps what it has read so far in a property of its own until the headers end.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        if (request.size() > kLongestRequest) {
            answerBrowser(socket, 431, u"The request is too long."_qs);
        } else {
            socket->setProperty("request", request);
        }
        return;
    }
    socket->setProperty("request", QVariant());
    socket->disconnect(this);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET") {
        answerBrowser(socket, 405, u"Only the sign-in's answer is taken here."_qs);
        return;
    }
    onAnswer(socket, words[1]);
    SecretBytes::wipe(request);
}

void OAuth2SignIn::onAnswer(QTcpSocket* socket, const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    if (target.left(mark) != "/") {
        answerBrowser(socket, 404, u"Nothing here."_qs);
        return;
    }
    const QHash<QString, QString> query = formFields(mark < 0 ? QByteArray() : target.mid(mark + 1));
    // Only the answer to the sign-in under way, once: anything else could be another page's
    // attempt to slip in a code of its choosing (RFC 6749 10.12).
    const bool ours = !m_state.isEmpty() && m_code.isEmpty() && !m_browser
        && query.value(u"state"_qs).toLatin1() == m_state;
    if (!ours) {
        answerBrowser(socket, 400, u"This answer does not belong to the sign-in Quillpost is waiting for; it was ignored."_qs);
        return;
    }
    m_timer.stop();
    closeListeners();
    m_browser = socket;
    const QString error = query.value(u"error"_qs);
    if (!error.isEmpty()) {
        const QString description = query.value(u"error_description"_qs);
        fail(Failure::Declined, u"The sign-in was not completed in the browser ("_qs
                                    + providerWords(error, description) + u")."_qs);
        return;
    }
    QByteArray code = query.value(u"code"_qs).toUtf8();
    if (code.isEmpty()) {
        fail(Failure::ServiceError, u"The browser's answer holds no authorization code."_qs);
        return;
    }
    m_code = SecretBytes(code);
    SecretBytes::wipe(code);
    SecretBytes body;
    appendField(body, "grant_type", "authorization_code");
    appendField(body, "code", view(m_code));
    appendField(body, "redirect_uri", m_redirectUri.toUtf8());
    appendField(body, "client_id", m_client.clientId.trimmed().toUtf8());
    appendField(body, "code_verifier", view(m_verifier));
    if (!m_client.clientSecret.isEmpty()) {
        appendField(body, "client_secret", view(m_client.clientSecret));
    }
    requestTokens(std::move(body));
}

void OAuth2SignIn::answerBrowser(QTcpSocket* socket, int status, const QString& text)
{
    static const QHash<int, QByteArray> reasons = {
        {200, "OK"}, {400, "Bad Request"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {431, "Request Header Fields Too Large"}};
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillpost</title></head>"
                            "<body><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    socket->setProperty("answered", true);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status) + "\r\n"
                  "Content-Type: text/html; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\n"
                  "Connection: close\r\n"
                  "Content-Length: "
                  + QByteArray::number(page.size()) + "\r\n\r\n" + page);
    socket->disconnectFromHost();
}

void OAuth2SignIn::requestTokens(SecretBytes body)
{
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
    }
    QNetworkRequest request(m_client.tokenUrl);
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
    connect(m_reply, &QNetworkReply::finished, this, &OAuth2SignIn::onTokenReply);
}

void OAuth2SignIn::onTokenReply()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    SecretBytes::wipe(m_body);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray data = reply->readAll();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    SecretBytes::wipe(data);
    const QJsonObject object = document.object();
    const QString host = m_client.tokenUrl.host();

    if (status == 0) {
        // No HTTP answer at all; with TLS failing, nothing secret was sent.
        const bool tls = reply->error() == QNetworkReply::SslHandshakeFailedError;
        fail(Failure::Unreachable, (tls ? u"The certificate of "_qs + host + u" was not accepted: "_qs
                                        : u"The token service at "_qs + host + u" could not be reached: "_qs)
                                       + reply->errorString() + u'.');
        return;
    }
    if (status != 200) {
        const QString error = object.value(u"error").toString();
        const QString description = object.value(u"error_description").toString();
        if (error == u"invalid_grant"_qs) {
            fail(Failure::Refused, u"The sign-in is no longer valid ("_qs + providerWords(error, description)
                                       + u"); sign in again."_qs);
        } else if (error == u"invalid_client"_qs || error == u"unauthorized_client"_qs) {
            fail(Failure::BadClient, u"The provider does not accept this client ID or secret ("_qs
                                         + providerWords(error, description)
                                         + u"); check them in the settings."_qs);
        } else if (!error.isEmpty()) {
            fail(Failure::ServiceError,
                 u"The token service refused the request ("_qs + providerWords(error, description) + u")."_qs);
        } else {
            fail(Failure::ServiceError, u"The token service at "_qs + host + u" answered HTTP "_qs
                                            + QString::number(status) + u' '
                                            + limited(scrubbed(
                                                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString()))
                                            + u'.');
        }
        return;
    }
    QByteArray accessToken = object.value(u"access_token").toString().toUtf8();
    if (parseError.error != QJsonParseError::NoError || accessToken.isEmpty()
        || object.value(u"token_type").toString().compare(u"bearer"_qs, Qt::CaseInsensitive) != 0) {
        SecretBytes::wipe(accessToken);
        fail(Failure::ServiceError, u"The answer of the token service at "_qs + host + u" holds no bearer token."_qs);
        return;
    }
    m_accessToken = SecretBytes(accessToken);
    SecretBytes::wipe(accessToken);
    bool ok = false;
    const qlonglong seconds = object.value(u"expires_in").toVariant().toLongLong(&ok);
    m_expiry = ok && seconds > 0 ? QDateTime::currentDateTimeUtc().addSecs(seconds) : QDateTime();
    QByteArray refreshToken = object.value(u"refresh_token").toString().toUtf8();
    if (!refreshToken.isEmpty()) {
        m_refreshToken = SecretBytes(refreshToken);
    } else {
        // Servers that do not rotate send none: the one used stays good.
        m_refreshToken = std::move(m_oldRefreshToken);
    }
    SecretBytes::wipe(refreshToken);
    succeed();
}

void OAuth2SignIn::succeed()
{
    if (m_browser) {
        answerBrowser(m_browser, 200, kSignedInPage);
    }
    m_failure = Failure::None;
    reset();
    report([this] { emit signedIn(); });
}

void OAuth2SignIn::fail(Failure failure, QString words)
{
    words = scrubbed(words);
    if (m_browser) {
        answerBrowser(m_browser, 200, u"Quillpost is not signed in. "_qs + words + u" You may close this tab."_qs);
    }
    m_failure = failure;
    m_accessToken.clear();
    m_refreshToken.clear();
    reset();
    report([this, failure, words] { emit failed(failure, words); });
}

// The ending is told once control is back in the event loop, never from inside the handler that
// found it: a receiver may open a box, and a box's loop run while the browser socket's readyRead
// or the token reply's finished is still on the stack lets Qt delete that socket or reply under it,
// which crashes once the box closes. Queued on this object, the call is dropped with it; a reset
// meanwhile (cancel, a new start) makes it stale, and a stale ending is never told. Until it is
// told the sign-in counts as running, as its callers have always seen it.
void OAuth2SignIn::report(std::function<void()> tell)
{
    m_running = true;
    QMetaObject::invokeMethod(
        this,
        [this, run = m_run, tell = std::move(tell)] {
            if (run == m_run) {
                m_running = false;
                tell();
            }
        },
        Qt::QueuedConnection);
}

void OAuth2SignIn::reset()
{
    ++m_run;
    m_running = false;
    m_timer.stop();
    closeListeners();
    m_browser = nullptr;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    SecretBytes::wipe(m_body);
    m_state.clear();
    m_verifier.clear();
    m_code.clear();
    m_oldRefreshToken.clear();
    m_client.clientSecret.clear();
    m_redirectUri.clear();
}

// The provider's own words are scrubbed before they are cut to length: a cut first could split a
// secret and leave its first part where no scrubbing finds it.
QString OAuth2SignIn::providerWords(const QString& error, const QString& description) const
{
    QString text = limited(scrubbed(error));
    if (!description.trimmed().isEmpty()) {
        text += u": "_qs + limited(scrubbed(description));
    }
    return text;
}

QString OAuth2SignIn::scrubbed(QString text) const
{
    for (const SecretBytes* secret :
         {&m_code, &m_verifier, &m_oldRefreshToken, &m_refreshToken, &m_accessToken, &m_client.clientSecret}) {
        if (secret->isEmpty()) {
            continue;
        }
        const QByteArray raw = QByteArray::fromRawData(secret->data(), qsizetype(secret->size()));
        text.replace(QString::fromUtf8(raw), u"…"_qs);
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(raw)), u"…"_qs);
    }
    return text;
}
