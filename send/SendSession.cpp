#include "send/SendSession.h"

#include "message/AttachmentParts.h"
#include "message/MessageEncoder.h"
#include "settings/Keyring.h"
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
    m_server = request.server;
    m_key = request.hasLogin() ? Credentials::keyFor(request.user, request.address) : QString();
    m_senderAsTyped = senderAsTyped;
    begin(std::move(request), Restart::Start);
}

bool SendSession::begin(SendRequest request, Restart restart)
{
    // A request built from the fields has its files looked at (again: one may have gone while a box
    // was open). A renewal sends the client's own request, files and all.
    if (restart != Restart::RenewToken) {
        if (const std::optional<QString> words = attachFiles(request)) {
            emit refused(*words);
            return false;
        }
    }
    ++m_attempt;
    m_pending = std::move(request);
    m_question.reset();
    switch (restart) {
    case Restart::Start:
        m_transcripts.begin(m_server);
        m_renewedAfterRefusal = false;
        confirmClearLogin();
        break;
    case Restart::PasswordAgain:
        m_transcripts.begin(m_server);
        askPassword(false);
        break;
    case Restart::SignInAgain:
        // A try of its own, as after a refused password: the Log shows it apart from the refused one.
        m_transcripts.begin(m_server);
        m_renewedAfterRefusal = false;
        m_credentials.dropAccessToken(m_key);
        signInInBrowser();
        break;
    case Restart::RenewToken:
        m_renewedAfterRefusal = true;
        m_credentials.dropAccessToken(m_key);
        renewToken();
        break;
    }
    return true;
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
    if (!noKeyring && m_phase == Phase::AskingPassword) {
        probeKeyring();
    }
}

// The keyring may be gone although the password was only missing from it: the window that is open
// then stops offering to remember the password.
void SendSession::probeKeyring()
{
    const quint64 attempt = m_attempt;
    QPointer<SendSession> self(this);
    m_credentials.probe([self, attempt](Keyring::Answer answer) {
        if (self.isNull() || attempt != self->m_attempt || self->m_phase != Phase::AskingPassword
            || answer != Keyring::Answer::NoKeyring) {
            return;
        }
        self->m_noKeyring = true;
        emit self->keyringMissing();
    });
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

void SendSession::smtpConnected()
{
    setStatus(SendWords::kConnected);
}

void SendSession::smtpFinished(const SmtpOutcome& outcome)
{
    // Sent, or the connection could not be had or was lost: the status line tells it, no box.
    if (const QString status = SendWords::endStatus(outcome, m_server); !status.isEmpty()) {
        end({.status = status, .transcript = status, .stopsClient = false});
        emit finished(outcome);
        return;
    }
    emit progressEnded();
    m_transcripts.end(SendWords::errorBox(outcome, m_server));
    if (outcome.kind == SmtpOutcome::Kind::TokenRefused && renewAfterRefusal()) {
        return;
    }
    if (outcome.kind == SmtpOutcome::Kind::LoginRefused) {
        m_credentials.refused(m_key);
    } else {
        m_credentials.forgetRememberWish();
    }
    // The client has closed the connection already, so nothing of it arrives while the window's
    // box runs its own message loop. A yes to the question starts the send again.
    setPhase(Phase::Stopping);
    emit finished(outcome);
    showFailure(outcome);
    if (m_phase == Phase::Stopping) {
        // As Stop after the box: the client is closed once more.
        end({.status = SendWords::kReady});
    }
}

void SendSession::showFailure(const SmtpOutcome& outcome)
{
    if (std::optional<Question> question = questionAfter(outcome)) {
        m_question = question;
        emit questionAsked(*question);
        return;
    }
    emit failed(SendWords::errorBoxWithLog(outcome, m_server));
}

std::optional<SendSession::Question> SendSession::questionAfter(const SmtpOutcome& outcome) const
{
    switch (outcome.kind) {
    case SmtpOutcome::Kind::LoginRefused:
        return Question{Question::Kind::EnterPassword, SendWords::errorBoxWithLog(outcome, m_server),
                        SendWords::kEnterPassword};
    case SmtpOutcome::Kind::TokenRefused:
        return Question{Question::Kind::SignInAgain,
                        SendWords::signInRefused(outcome, m_credentials.settings().user),
                        SendWords::kSignInAgain};
    default:
        return std::nullopt;
    }
}

void SendSession::questionAnswered(bool again)
{
    if (m_phase != Phase::Stopping || !m_question) {
        return;
    }
    const Question::Kind kind = std::exchange(m_question, std::nullopt)->kind;
    if (!again || !m_makeRequest) {
        return;
    }
    // The fields are still locked: the request is the one that was refused, built afresh.
    std::optional<SendRequest> request = m_makeRequest();
    if (!request) {
        return;
    }
    begin(std::move(*request),
          kind == Question::Kind::EnterPassword ? Restart::PasswordAgain : Restart::SignInAgain);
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
    return begin(std::move(*request), Restart::RenewToken);
}

void SendSession::endWithSignInFailure(const QString& words)
{
    m_credentials.forgetRememberWish();
    setPhase(Phase::Stopping);
    setStatus(SendWords::kSignInFailed);
    emit signInFailed(words);
    if (m_phase == Phase::Stopping) {
        // The line keeps saying that the sign-in failed; nothing was connected.
        end({.stopsClient = false});
    }
}

void SendSession::signInCancelled()
{
    if (m_phase == Phase::SigningIn) {
        stop();
    }
}

// --- Ending ---------------------------------------------------------------------------------------

void SendSession::stop()
{
    end({.status = SendWords::kReady, .transcript = m_phase != Phase::Ready ? u"Stopped"_qs : QString()});
}

void SendSession::abandon()
{
    // The window is going: answers on their way find the send gone, and nobody is told.
    end({.told = false});
}

void SendSession::end(const Ending& ending)
{
    // The transcript first: what closing the connection notes belongs to no send any more.
    if (ending.told && !ending.transcript.isNull()) {
        m_transcripts.end(ending.transcript);
    }
    if (ending.stopsClient) {
        m_client.stop();
    }
    m_signIn.cancel();
    m_pending.reset();
    m_question.reset();
    ++m_attempt;
    // A password typed with Remember ticked is kept only once the server takes it; that was then.
    m_credentials.forgetRememberWish();
    if (!ending.told) {
        m_phase = Phase::Ready;
        return;
    }
    emit progressEnded();
    if (!ending.status.isNull()) {
        setStatus(ending.status);
    }
    setPhase(Phase::Ready);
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
