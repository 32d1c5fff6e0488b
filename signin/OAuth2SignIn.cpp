#include "signin/OAuth2SignIn.h"

#include "signin/ProviderWords.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QRandomGenerator>

#include <array>

namespace {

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

OAuth2SignIn::Failure failureOf(TokenRequest::Answer::Kind kind)
{
    using Kind = TokenRequest::Answer::Kind;
    switch (kind) {
    case Kind::Tokens:
        return OAuth2SignIn::Failure::None;
    case Kind::Refused:
        return OAuth2SignIn::Failure::Refused;
    case Kind::BadClient:
        return OAuth2SignIn::Failure::BadClient;
    case Kind::Unreachable:
        return OAuth2SignIn::Failure::Unreachable;
    case Kind::ServiceError:
        break;
    }
    return OAuth2SignIn::Failure::ServiceError;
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
    , m_tokenRequest([this](QString text) { return scrubbed(std::move(text)); })
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        fail(Failure::TimedOut, u"Nobody finished the sign-in in the browser within "_qs + timeLimitWords(m_timeLimit)
                                    + u"; try again."_qs);
    });
    connect(&m_listener, &LoopbackListener::answered, this, &OAuth2SignIn::onAnswered);
    connect(&m_tokenRequest, &TokenRequest::finished, this, &OAuth2SignIn::onTokens);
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
    m_tokenRequest.setExtraCaCertificates(certificates);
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
    const QByteArray state = randomBase64Url();
    QString listenError;
    if (!m_listener.listen(m_client.redirectHost, state, &listenError)) {
        fail(Failure::CannotStart,
             u"Quillpost could not wait for the browser's answer on this computer: "_qs + listenError + u'.');
        return;
    }
    m_redirectUri = u"http://"_qs + m_client.redirectHost + u':' + QString::number(m_listener.port()) + u'/';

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
    add("state", QString::fromLatin1(state));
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
    m_tokenRequest.refresh(m_client.tokenUrl, refreshToken, m_client.clientId.trimmed(),
                           m_client.clientSecret);
}

void OAuth2SignIn::cancel()
{
    m_listener.answerWaitingTab(u"The sign-in was cancelled in Quillpost. You may close this tab."_qs);
    reset();
}

// Called from inside the browser socket's handler: whatever ends here is told from the event loop.
void OAuth2SignIn::onAnswered()
{
    m_timer.stop();
    LoopbackListener::Answer answer = m_listener.takeAnswer();
    if (!answer.error.isEmpty()) {
        fail(Failure::Declined,
             u"The sign-in was not completed in the browser ("_qs
                 + providerWords(answer.error, answer.errorDescription,
                                 [this](QString text) { return scrubbed(std::move(text)); })
                 + u")."_qs);
        return;
    }
    if (answer.code.isEmpty()) {
        fail(Failure::ServiceError, u"The browser's answer holds no authorization code."_qs);
        return;
    }
    m_code = std::move(answer.code);
    m_tokenRequest.exchangeCode(m_client.tokenUrl, m_code, m_redirectUri, m_client.clientId.trimmed(),
                                m_verifier, m_client.clientSecret);
}

// Called from inside the token reply's handler, as onAnswered() is from the browser's.
void OAuth2SignIn::onTokens()
{
    TokenRequest::Answer answer = m_tokenRequest.takeAnswer();
    if (answer.kind != TokenRequest::Answer::Kind::Tokens) {
        fail(failureOf(answer.kind), answer.words);
        return;
    }
    m_accessToken = std::move(answer.accessToken);
    m_expiry = answer.expiry;
    if (!answer.refreshToken.isEmpty()) {
        m_refreshToken = std::move(answer.refreshToken);
    } else {
        // Servers that do not rotate send none: the one used stays good.
        m_refreshToken = std::move(m_oldRefreshToken);
    }
    succeed();
}

void OAuth2SignIn::succeed()
{
    m_listener.answerWaitingTab(kSignedInPage);
    m_failure = Failure::None;
    reset();
    report([this] { emit signedIn(); });
}

void OAuth2SignIn::fail(Failure failure, QString words)
{
    words = scrubbed(words);
    m_listener.answerWaitingTab(u"Quillpost is not signed in. "_qs + words + u" You may close this tab."_qs);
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
    m_listener.close();
    m_tokenRequest.abort();
    m_verifier.clear();
    m_code.clear();
    m_oldRefreshToken.clear();
    m_client.clientSecret.clear();
    m_redirectUri.clear();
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
