#include "send/SendSession.h"

#include "message/AttachmentParts.h"
#include "message/MessageEncoder.h"
#include "settings/SettingsStore.h"
#include "signin/OAuth2Providers.h"
#include "smtp/EffectiveSecurity.h"

#include <QFileInfo>

#include <QPointer>
#include <QSslCertificate>

#include <utility>

SendSession::SendSession(Credentials& credentials, QObject* parent)
    : QObject(parent)
    , m_credentials(credentials)
{
    connect(&m_signIn, &OAuth2SignIn::signedIn, this, &SendSession::onSignedIn);
    connect(&m_signIn, &OAuth2SignIn::failed, this, &SendSession::onSignInFailed);
}

SendSession::~SendSession()
{
    m_client.stop();
}

// --- A send, top to bottom ----------------------------------------------------------------------

void SendSession::start(SendRequest request, const QString& senderAsTyped)
{
    if (m_phase != Phase::Ready) {
        return;
    }
    if (const std::optional<QString> words = attachFiles(request)) {
        emit refused(*words);
        return;
    }
    ++m_attempt;
    m_server = request.server;
    m_key = request.hasLogin() ? Credentials::keyFor(request.user, request.address) : QString();
    m_senderAsTyped = senderAsTyped;
    m_pending = std::move(request);
    m_transcripts.begin(m_server);
    m_renewedAfterRefusal = false;
    confirmClearLogin();
}

std::optional<QString> SendSession::attachFiles(SendRequest& request) const
{
    request.attachments.clear();
    request.boundary.clear();
    request.messageSize = 0;
    if (m_attachments.isEmpty()) {
        return std::nullopt;
    }
    for (const QString& path : m_attachments) {
        Attachment::Problem problem = Attachment::Problem::None;
        const std::optional<Attachment> file = Attachment::fromFile(path, &problem);
        if (!file) {
            return SendWords::unreadableFile(path, problem);
        }
        request.attachments.append(*file);
    }
    // Measured now, so MAIL FROM can declare it and a server too small for it is never offered it;
    // the sizes found here are the ones the files must still have when they are read.
    request.boundary = AttachmentParts::newBoundary();
    request.messageSize = MessageEncoder::measure(request.from, request.to, request.subject, *request.message,
                                                  request.cc, request.attachments, request.boundary);
    return std::nullopt;
}

void SendSession::setAttachments(const QStringList& paths)
{
    QStringList list;
    for (const QString& path : paths) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        if (!list.contains(absolute)) {
            list.append(absolute);
        }
    }
    if (list == m_attachments) {
        return;
    }
    m_attachments = list;
    emit attachmentsChanged(m_attachments);
}

void SendSession::addAttachments(const QStringList& paths)
{
    setAttachments(m_attachments + paths);
}

// A login in clear goes out only to a user on a server the person agreed to (RFC 8314 5.2); any
// other pair is asked about first, nothing connected meanwhile.
void SendSession::confirmClearLogin()
{
    const SendRequest& request = *m_pending;
    const bool inClear = effectiveSecurity(request.security, request.address.port, request.hasLogin())
        == SendRequest::Security::None;
    if (inClear && usesToken()) {
        // No agreement makes a token go out in clear: whoever reads it can send as the person.
        endWithSignInFailure(SendWords::kOAuth2NeedsEncryption);
        return;
    }
    if (!request.hasLogin() || !inClear || m_credentials.clearLoginAgreed(m_key)) {
        findPassword();
        return;
    }
    setPhase(Phase::ConfirmingClearLogin);
    emit clearLoginWanted();
}

void SendSession::clearLoginAnswered(bool agreed)
{
    if (m_phase != Phase::ConfirmingClearLogin) {
        return;
    }
    if (!agreed) {
        stop();
        return;
    }
    m_credentials.agreeToClearLogin(m_key);
    findPassword();
}

// The password held for this login on this server, else the keyring's, else the person's.
void SendSession::findPassword()
{
    if (usesToken()) {
        confirmTokenHost();
        return;
    }
    if (!m_pending->hasLogin() || m_credentials.hasPassword(m_key)) {
        connectServer();
        return;
    }
    // Nothing is connected while the keyring is asked: the window stays live and Stop ends it.
    setPhase(Phase::FindingPassword);
    setStatus(SendWords::kReadingKeyring);
    const quint64 attempt = m_attempt;
    QPointer<SendSession> self(this);
    m_credentials.find(m_key, [self, attempt](Credentials::Found found) {
        if (self.isNull() || attempt != self->m_attempt || self->m_phase != Phase::FindingPassword) {
            return;
        }
        if (found == Credentials::Found::Password) {
            self->connectServer();
        } else {
            self->askPassword(found == Credentials::Found::AskNoKeyring);
        }
    });
}

void SendSession::askPassword(bool noKeyring)
{
    m_noKeyring = noKeyring;
    setPhase(Phase::AskingPassword);
    setStatus(SendWords::kAskingPassword);
    emit passwordWanted({m_pending->user, m_server, m_credentials.settings().rememberPassword, noKeyring});
}

void SendSession::passwordGiven(SecretBytes password, bool remember)
{
    if (m_phase != Phase::AskingPassword || !m_pending) {
        return;
    }
    // Kept only where a keyring is there to keep it, and only once the server takes it.
    m_credentials.given(m_key, std::move(password), remember && !m_noKeyring);
    connectServer();
}

void SendSession::passwordCancelled()
{
    if (m_phase == Phase::AskingPassword) {
        stop();
    }
}

void SendSession::connectServer()
{
    const bool bolToken = usesToken();
    SendRequest request = std::move(*m_pending);
    m_pending.reset();
    if (bolToken) {
        request.secret = LoginSecret::BearerToken;
        request.password.append(m_credentials.accessTokenFor(m_key));
    } else if (request.hasLogin()) {
        request.password.append(m_credentials.passwordFor(m_key));
    }
    // Remembered only once a send really starts: a refused one, Clear and quitting save nothing.
    SettingsStore().saveComposeFields({request.server, m_senderAsTyped});
    setPhase(Phase::Sending);
    m_client.start(std::move(request));
}

// --- What the client reports ----------------------------------------------------------------------

void SendSession::smtpStepChanged(SmtpStep step)
{
    emit stepChanged(step);
    // Steps that share their words (STARTTLS and its handshake) show them once.
    const QString status = SendWords::status(step, m_server);
    if (!status.isEmpty() && status != m_status) {
        setStatus(status);
    }
}

void SendSession::smtpLoginAccepted()
{
    // A password asked for with Remember ticked is kept now.
    m_credentials.accepted(m_key);
}

void SendSession::smtpProgress(double share)
{
    emit progress(share);
}

void SendSession::smtpWire(const WireLine& line)
{
    static constexpr Transcript::Direction kDirections[] = {Transcript::Direction::Sent, Transcript::Direction::Received,
                                                            Transcript::Direction::Note};
    m_transcripts.add(kDirections[int(line.direction)], line.text, line.length);
}

void SendSession::smtpNotice(Notice notice, const QString& detail)
{
    if (notice == Notice::Connected) {
        setStatus(SendWords::notice(notice, m_server, detail));
        return;
    }
    // The client has given up (no address, no connection, the server gone): nothing goes out any
    // more, so the window is ready again and the line keeps the reason.
    m_credentials.forgetRememberWish();
    emit progressEnded();
    setStatus(SendWords::notice(notice, m_server, detail));
    m_transcripts.end(m_status);
    setPhase(Phase::Ready);
}

void SendSession::smtpFinished(const SmtpOutcome& outcome)
{
    emit progressEnded();
    m_transcripts.end(outcome.isSent() ? SendWords::kSent : SendWords::errorBox(outcome, m_server));
    if (outcome.isSent()) {
        setPhase(Phase::Ready);
        setStatus(SendWords::kSent);
        emit finished(outcome);
        return;
    }
    if (outcome.kind == SmtpOutcome::Kind::TokenRefused && renewAfterRefusal()) {
        return;
    }
    if (outcome.kind == SmtpOutcome::Kind::LoginRefused) {
        m_credentials.refused(m_key);
    } else {
        m_credentials.forgetRememberWish();
    }
    // The client has closed the connection already, so nothing of it arrives while the window's
    // box runs its own message loop. The box may start the send again (retryAfterRefusal) or stop it.
    setPhase(Phase::Stopping);
    emit finished(outcome);
    if (m_phase == Phase::Stopping) {
        endReady(SendWords::kReady);
    }
}

void SendSession::retryAfterRefusal(SendRequest request)
{
    if (m_phase != Phase::Stopping) {
        return;
    }
    // The same files, looked at again: one may have gone while the box was open.
    if (const std::optional<QString> words = attachFiles(request)) {
        emit refused(*words);
        return;
    }
    ++m_attempt;
    m_pending = std::move(request);
    m_transcripts.begin(m_server);
    askPassword(false);
}

// --- Signing in with OAuth2 -----------------------------------------------------------------------

bool SendSession::usesToken() const
{
    return m_pending && m_pending->hasLogin() && m_credentials.settings().usesOAuth2();
}

// A known provider's token goes to its own mail servers; any other host (one letter off is enough)
// is asked about first, naming the host and the provider, before anything is signed in or connected.
void SendSession::confirmTokenHost()
{
    const ConnectionSettings& settings = m_credentials.settings();
    if (OAuth2Providers::takesTokensAt(Credentials::providerKind(settings), m_pending->address.host)
        || m_credentials.tokenHostAgreed(tokenHostPair())) {
        findToken();
        return;
    }
    setPhase(Phase::ConfirmingTokenHost);
    emit tokenHostWanted(m_pending->address.host, Credentials::providerName(settings));
}

void SendSession::tokenHostAnswered(bool agreed)
{
    if (m_phase != Phase::ConfirmingTokenHost) {
        return;
    }
    if (!agreed) {
        stop();
        return;
    }
    m_credentials.agreeToTokenHost(tokenHostPair());
    findToken();
}

QString SendSession::tokenHostPair() const
{
    return Credentials::providerName(m_credentials.settings()) + u' ' + m_key;
}

// A token with time left is used as it is; otherwise the keyring's client secret and refresh token
// are found and the token renewed, or the browser signs in. Nothing is connected meanwhile.
void SendSession::findToken()
{
    if (m_credentials.hasFreshAccessToken(m_key)) {
        connectServer();
        return;
    }
    // The token address of a provider of one's own may carry a certificate of the CA named for
    // the mail server.
    m_signIn.setExtraCaCertificates(Credentials::tokenCaCertificates(m_credentials.settings()));
    setPhase(Phase::FindingPassword);
    setStatus(SendWords::kReadingSignIn);
    const quint64 attempt = m_attempt;
    QPointer<SendSession> self(this);
    const auto current = [self, attempt] {
        return !self.isNull() && attempt == self->m_attempt && self->m_phase == Phase::FindingPassword;
    };
    m_credentials.findClientSecret(m_key, [self, current](bool) {
        if (!current()) {
            return;
        }
        self->m_credentials.findRefreshToken(self->m_key, [self, current](bool found) {
            if (!current()) {
                return;
            }
            if (found) {
                self->renewToken();
            } else {
                self->signInInBrowser();
            }
        });
    });
}

void SendSession::renewToken()
{
    if (!m_credentials.hasRefreshToken(m_key)) {
        signInInBrowser();
        return;
    }
    setPhase(Phase::RenewingSignIn);
    setStatus(SendWords::kRenewingSignIn);
    m_signIn.refresh(m_credentials.oauth2Client(m_credentials.settings(), m_key),
                     m_credentials.refreshTokenFor(m_key));
}

void SendSession::signInInBrowser(const QString& status)
{
    setPhase(Phase::SigningIn);
    setStatus(status);
    emit signInWanted(Credentials::providerName(m_credentials.settings()));
    // The window may have been closed or Stop pressed from inside the signal.
    if (m_phase == Phase::SigningIn) {
        m_signIn.signIn(m_credentials.oauth2Client(m_credentials.settings(), m_key));
    }
}

void SendSession::onSignedIn()
{
    if ((m_phase != Phase::RenewingSignIn && m_phase != Phase::SigningIn) || !m_pending) {
        return;
    }
    const QDateTime expiry = m_signIn.expiry();
    m_credentials.holdTokens(m_key, m_signIn.takeAccessToken(), expiry, m_signIn.takeRefreshToken());
    connectServer();
}

void SendSession::onSignInFailed(OAuth2SignIn::Failure failure, const QString& words)
{
    if (m_phase != Phase::RenewingSignIn && m_phase != Phase::SigningIn) {
        return;
    }
    if (m_phase == Phase::RenewingSignIn && failure == OAuth2SignIn::Failure::Refused) {
        // The provider no longer takes the refresh token (invalid_grant): only the person can sign
        // in again.
        m_credentials.dropRefreshToken(m_key);
        signInInBrowser(SendWords::kSavedSignInRefused);
        return;
    }
    endWithSignInFailure(words);
}

bool SendSession::renewAfterRefusal()
{
    if (m_renewedAfterRefusal || !m_credentials.settings().usesOAuth2()) {
        return false;
    }
    std::optional<SendRequest> request = m_client.takeRequest();
    if (!request) {
        return false;
    }
    m_renewedAfterRefusal = true;
    ++m_attempt;
    m_credentials.dropAccessToken(m_key);
    m_pending = std::move(request);
    renewToken();
    return true;
}

void SendSession::endWithSignInFailure(const QString& words)
{
    m_credentials.forgetRememberWish();
    setPhase(Phase::Stopping);
    setStatus(SendWords::kSignInFailed);
    emit signInFailed(words);
    if (m_phase == Phase::Stopping) {
        ++m_attempt;
        m_pending.reset();
        m_signIn.cancel();
        setPhase(Phase::Ready);
    }
}

void SendSession::signInCancelled()
{
    if (m_phase == Phase::SigningIn) {
        stop();
    }
}

void SendSession::signInAgain(SendRequest request)
{
    if (m_phase != Phase::Stopping) {
        return;
    }
    ++m_attempt;
    m_renewedAfterRefusal = false;
    m_credentials.dropAccessToken(m_key);
    m_pending = std::move(request);
    signInInBrowser();
}

// --- Ending ---------------------------------------------------------------------------------------

void SendSession::stop()
{
    if (m_phase != Phase::Ready) {
        m_transcripts.end(u"Stopped"_qs);
    }
    m_credentials.forgetRememberWish();
    endReady(SendWords::kReady);
}

void SendSession::abandon()
{
    // The window is going: answers on their way find the send gone, and nobody is told.
    ++m_attempt;
    m_pending.reset();
    m_credentials.forgetRememberWish();
    m_phase = Phase::Ready;
    m_signIn.cancel();
    m_client.stop();
}

void SendSession::endReady(const QString& status)
{
    ++m_attempt;
    m_pending.reset();
    setPhase(Phase::Ready);
    m_signIn.cancel();
    m_client.stop();
    emit progressEnded();
    setStatus(status);
}

void SendSession::setPhase(Phase phase)
{
    if (phase == m_phase) {
        return;
    }
    m_phase = phase;
    emit phaseChanged(phase);
}

void SendSession::setStatus(const QString& status)
{
    m_status = status;
    emit statusChanged(status);
}
