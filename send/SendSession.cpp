#include "send/SendSession.h"

#include "settings/SettingsStore.h"
#include "smtp/AttachmentParts.h"
#include "smtp/EffectiveSecurity.h"
#include "smtp/MessageEncoder.h"

#include <QFileInfo>

#include <QPointer>

#include <utility>

SendSession::SendSession(Credentials& credentials, QObject* parent)
    : QObject(parent)
    , m_credentials(credentials)
{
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
    SendRequest request = std::move(*m_pending);
    m_pending.reset();
    if (request.hasLogin()) {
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
    m_client.stop();
}

void SendSession::endReady(const QString& status)
{
    ++m_attempt;
    m_pending.reset();
    setPhase(Phase::Ready);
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
