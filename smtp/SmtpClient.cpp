#include "smtp/SmtpClient.h"

#include "common/TextRules.h"
#include "message/MessageEncoder.h"
#include "smtp/LoginExchange.h"
#include "smtp/TlsFilter.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

// RFC 5321 4.2.1 and 4.3.2: the one code that carries each step on. Any other code, even one that
// would be positive for another command, ends the send.
constexpr int kServiceReady = 220;
constexpr int kClosing = 221;
constexpr int kOk = 250;
// RFC 5321 4.3.2: to RCPT alone, "user not local; will forward" is as good as 250.
constexpr int kWillForward = 251;
constexpr int kStartInput = 354;
// RFC 4954 6: the login's codes.
constexpr int kAuthenticated = 235;
constexpr int kContinue = 334;
constexpr int kTemporaryAuthFailure = 454;
constexpr int kAuthRequired = 530;
constexpr int kBadCredentials = 535;
// RFC 1870 6: the message exceeds the server's fixed limit (to MAIL FROM) or its storage (at the end).
constexpr int kExceedsStorage = 552;
// RFC 5321 3.8: the server is shutting the connection; nothing more is read or sent.
constexpr int kShuttingDown = 421;
// RFC 5321 4.2.4: the server does not know the command; the older HELO may still do.
constexpr int kSyntaxError = 500;
constexpr int kNotImplemented = 502;

} // namespace

SmtpClient::SmtpClient(SmtpClientListener& listener)
    : m_listener(listener)
    , m_connection(*this)
{
    m_timeLimit.setSingleShot(true);
    QObject::connect(&m_timeLimit, &QTimer::timeout, [this] { onTimeLimit(); });
}

SmtpClient::~SmtpClient()
{
    closeConnection();
    forgetSecrets();
}

void SmtpClient::start(SendRequest request)
{
    m_request = std::move(request);
    m_security = m_request->effectiveSecurity();
    m_refusals.clear();
    // Received and queued bytes belong to one connection; the new one starts with none.
    forgetExchange();
    m_connection.prcConnectServer(m_request->address.host, m_request->address.port);
}

void SmtpClient::stop()
{
    closeConnection();
}

void SmtpClient::setStep(SmtpStep step)
{
    m_step = step;
    restartTimeLimit();
    m_listener.smtpStepChanged(step);
}

void SmtpClient::handOnReplies()
{
    // Each complete reply once and in order. A reply that ends the send closes the connection, and a
    // listener may start another one before this returns: what is left belongs to neither.
    const std::uint64_t connection = m_connection.generation();
    while (connection == m_connection.generation()) {
        const std::optional<ReplyReader::Reply> reply = m_replies.next();
        if (!reply) {
            break;
        }
        if (reply->kind != ReplyReader::Kind::Complete) {
            failWith(*reply);
        } else if (isOutOfTurn(*reply)) {
            failOutOfTurn(reply->text);
        } else {
            handleReply(*reply);
        }
    }
}

bool SmtpClient::isOutOfTurn(const ReplyReader::Reply& reply) const
{
    switch (m_step) {
    case SmtpStep::Header:
    case SmtpStep::Body:
        return !m_messageHandedOn || reply.offset < m_askedAt;
    case SmtpStep::Reset:
    case SmtpStep::Quit:
        // The outcome is settled (the message taken, or recipients refused); what the server says
        // now changes nothing.
        return false;
    default:
        return reply.offset < m_askedAt;
    }
}

void SmtpClient::noteAsked()
{
    m_askedAt = m_replies.bytesFed();
}

void SmtpClient::handleReply(const ReplyReader::Reply& reply)
{
    switch (m_step) {
    case SmtpStep::Connecting:
    case SmtpStep::Greeting:
        onGreeting(reply);
        break;
    case SmtpStep::Ehlo:
        onEhloReply(reply);
        break;
    case SmtpStep::StartTls:
        onStartTlsReply(reply);
        break;
    case SmtpStep::Helo:
        onHeloReply(reply);
        break;
    case SmtpStep::Auth:
        onAuthReply(reply);
        break;
    case SmtpStep::MailFrom:
        onMailFromReply(reply);
        break;
    case SmtpStep::RcptTo:
        onRcptToReply(reply);
        break;
    case SmtpStep::Reset:
        onResetReply(reply);
        break;
    case SmtpStep::Data:
        onDataReply(reply);
        break;
    case SmtpStep::Header:
    case SmtpStep::Body:
        onMessageReply(reply);
        break;
    case SmtpStep::Quit:
        onQuitReply(reply);
        break;
    case SmtpStep::Idle:
    case SmtpStep::Resolving:
    case SmtpStep::TlsHandshake:
        break;
    }
}

void SmtpClient::onGreeting(const ReplyReader::Reply& reply)
{
    if (reply.code != kServiceReady) {
        failWith(reply);
        return;
    }
    // In clear, as ever, HELO; whatever needs the server's extensions (encryption, a login, the
    // size of a message with files) asks with EHLO, and a server that does not know it gets HELO.
    if (m_security == SendRequest::Security::None && !m_request->hasLogin() && m_request->messageSize == 0) {
        sendHelo();
    } else {
        sendEhlo();
    }
}

// The handshake is done and the certificate passed. Nothing learned in clear is trusted any more:
// on a TLS port the greeting comes now; after STARTTLS the server is asked again.
void SmtpClient::connectionTlsOpen()
{
    m_capabilities = SmtpCapabilities();
    if (m_security == SendRequest::Security::Tls) {
        setStep(SmtpStep::Greeting);
    } else {
        sendEhlo();
    }
}

void SmtpClient::sendEhlo()
{
    setStep(SmtpStep::Ehlo);
    prcSendData("EHLO " + m_connection.localAddressLiteral().toLatin1() + "\r\n");
}

void SmtpClient::onEhloReply(const ReplyReader::Reply& reply)
{
    if (reply.code == kOk) {
        m_capabilities = SmtpCapabilities::fromEhloLines(reply.lines);
        if (m_security == SendRequest::Security::StartTls && !m_connection.tlsRuns()) {
            if (!m_capabilities.startTls) {
                failWith(SmtpOutcome::Kind::NoEncryptionOffered);
                return;
            }
            sendStartTls();
            return;
        }
        sendLoginOrMailFrom();
        return;
    }
    // HELO would carry on where encryption or a login is still to come: that is never chosen here.
    const bool needsStartTls = m_security == SendRequest::Security::StartTls && !m_connection.tlsRuns();
    if ((reply.code == kSyntaxError || reply.code == kNotImplemented) && !needsStartTls && !m_request->hasLogin()) {
        sendHelo();
        return;
    }
    failWith(reply);
}

void SmtpClient::sendStartTls()
{
    setStep(SmtpStep::StartTls);
    prcSendData("STARTTLS\r\n");
}

void SmtpClient::onStartTlsReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kServiceReady) {
        failWith(reply);
        return;
    }
    // Anything the server sent after its 220 and before the handshake would be taken as if it had
    // come encrypted (response injection): the send stops instead.
    if (reply.moreWaiting || m_connection.hasUnreadBytes()) {
        failWith(SmtpOutcome::Kind::DataBeforeEncryption);
        return;
    }
    beginTls();
}

void SmtpClient::sendLoginOrMailFrom()
{
    // RFC 1870: a message the server has said it will not take is not offered, nor is a login spent.
    const qint64 limit = m_capabilities.sizeLimit;
    if (m_request->messageSize > 0 && limit > 0 && m_request->messageSize > limit) {
        finish(SmtpOutcome::tooLarge(m_request->messageSize, limit));
        return;
    }
    if (m_request->hasLogin()) {
        sendAuth();
    } else {
        sendMailFrom();
    }
}

// The mechanisms come from the EHLO after TLS only: the list may change once encrypted (RFC 4954 4).
void SmtpClient::sendAuth()
{
    const QString mechanism = LoginExchange::choose(m_capabilities.authMechanisms, m_request->secret);
    if (mechanism.isEmpty()) {
        finish(SmtpOutcome::noLoginMethod(m_capabilities.authMechanisms));
        return;
    }
    m_login = std::make_unique<LoginExchange>(mechanism, m_request->user, m_request->password,
                                              m_request->address.host, m_request->address.port);
    setStep(SmtpStep::Auth);
    sendSecret(m_login->command(), m_login->shownCommand());
}

void SmtpClient::onAuthReply(const ReplyReader::Reply& reply)
{
    // After "*" the server's next word, whatever it is, ends the send.
    if (m_login->cancelled()) {
        failWith(reply);
        return;
    }
    switch (reply.code) {
    case kContinue: {
        // Each line of the exchange is a command of its own, with the whole limit for its reply.
        restartTimeLimit();
        const std::string challenge = reply.lines.empty() ? std::string() : reply.lines.front();
        if (const QString text = LoginExchange::challengeText(challenge); !text.isEmpty()) {
            note(u"Challenge: "_qs + text);
        }
        SecretBytes answer = m_login->answer(challenge);
        sendSecret(std::move(answer), m_login->shownAnswer());
        return;
    }
    case kAuthenticated: {
        m_login.reset();
        // Told before the next command goes out: a listener that keeps the password keeps it now,
        // whatever the rest of the send does.
        const std::uint64_t connection = m_connection.generation();
        m_listener.smtpLoginAccepted();
        if (connection != m_connection.generation()) {
            return;
        }
        sendMailFrom();
        return;
    }
    case kBadCredentials:
    case kTemporaryAuthFailure: {
        const QString text = QString::fromUtf8(reply.text);
        if (reply.code == kTemporaryAuthFailure) {
            finish(SmtpOutcome::failed(text, SmtpOutcome::Kind::LoginUnavailable));
            return;
        }
        if (!m_login->carriesToken()) {
            finish(SmtpOutcome::failed(text, SmtpOutcome::Kind::LoginRefused));
            return;
        }
        // A token refused says why in a 334 first; a 535 without one means the server could not
        // ask its authorization service, which is no fault of the token.
        const auto& refusal = m_login->tokenRefusal();
        finish(refusal ? SmtpOutcome::tokenRefused(text, refusal->status, refusal->scope)
                       : SmtpOutcome::failed(text, SmtpOutcome::Kind::TokenNotChecked));
        return;
    }
    default:
        failWith(reply);
        return;
    }
}

void SmtpClient::sendSecret(SecretBytes line, const QByteArray& shown)
{
    tell(SmtpClientListener::WireLine::Direction::Sent, shown);
    noteAsked();
    m_queue.appendSecret(std::move(line));
    flushQueue();
}

void SmtpClient::sendHelo()
{
    setStep(SmtpStep::Helo);
    prcSendData("HELO " + m_connection.localAddressLiteral().toLatin1() + "\r\n");
}

void SmtpClient::onHeloReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk) {
        failWith(reply);
        return;
    }
    sendMailFrom();
}

void SmtpClient::sendMailFrom()
{
    // RFC 6531 3.4: a local part beyond ASCII goes only to a server that said SMTPUTF8, and the
    // transaction says it needs it. HELO learns nothing, so that path never has it.
    if (m_request->needsSmtpUtf8 && !m_capabilities.smtpUtf8) {
        failWith(SmtpOutcome::Kind::NoSmtpUtf8);
        return;
    }
    setStep(SmtpStep::MailFrom);
    QByteArray parameter = m_request->needsSmtpUtf8 ? " SMTPUTF8" : "";
    if (m_capabilities.size && m_request->messageSize > 0) {
        parameter += " SIZE=" + QByteArray::number(m_request->messageSize);
    }
    prcSendData("MAIL FROM:<" + m_request->senderAddress.toUtf8() + ">" + parameter + "\r\n");
}

void SmtpClient::onMailFromReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk) {
        failWith(reply);
        return;
    }
    m_recipient = 0;
    m_refusals.clear();
    sendRcptTo();
}

void SmtpClient::sendRcptTo()
{
    setStep(SmtpStep::RcptTo);
    prcSendData("RCPT TO:<" + m_request->recipientAddresses.at(m_recipient).toUtf8() + ">\r\n");
}

// All or nothing: every recipient is asked for and every reply read, so that one box can name each
// refused address; then a single refusal drops the whole transaction.
void SmtpClient::onRcptToReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk && reply.code != kWillForward) {
        // A lone recipient's refusal is the send's own error, and a server that shuts down answers
        // nothing more. A lone copy's refusal goes in the list, which names its field.
        const bool lone = m_request->recipientAddresses.size() == 1 && !m_request->hasCopies();
        if (lone || reply.code == kShuttingDown) {
            failWith(reply);
            return;
        }
        m_refusals.append({m_request->recipientAddresses.at(m_recipient), QString::fromUtf8(reply.text),
                           m_request->recipientFields.at(m_recipient)});
    }
    ++m_recipient;
    if (m_recipient < m_request->recipientAddresses.size()) {
        sendRcptTo();
    } else if (!m_refusals.isEmpty()) {
        sendReset();
    } else {
        sendDataCommand();
    }
}

// RFC 5321 4.1.1.5: the accepted recipients are forgotten before the connection ends.
void SmtpClient::sendReset()
{
    setStep(SmtpStep::Reset);
    prcSendData("RSET\r\n");
}

void SmtpClient::onResetReply(const ReplyReader::Reply&)
{
    // Whatever it answers, no DATA will come: the session ends with QUIT.
    sendQuit();
}

void SmtpClient::sendDataCommand()
{
    setStep(SmtpStep::Data);
    prcSendData("DATA\r\n");
}

void SmtpClient::onDataReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kStartInput) {
        failWith(reply);
        return;
    }
    // What came with the 354 answers a message not yet sent; the end marker must not follow it, or
    // the server would have a whole message that the client never saw accepted.
    if (reply.moreWaiting) {
        failOutOfTurn(m_replies.waiting());
        return;
    }
    sendMessage();
}

void SmtpClient::sendMessage()
{
    setStep(SmtpStep::Header);
    // Bcc addresses go into no header: they were only ever in the envelope.
    m_scanningEncoder = std::make_unique<MessageEncoder>(
        m_request->from, m_request->to, m_request->subject, std::move(m_request->message),
        QDateTime::currentDateTime(), MessageEncoder::newIdToken(), m_request->cc);
    m_scanningEncoder->attach(m_request->attachments, m_request->boundary);
    m_scanningEncoder->setExpectedSize(m_request->messageSize);
    continueMessage();
}

// One part of the scan per turn; once the header is known, the header and then the body are queued.
void SmtpClient::continueMessage()
{
    if (!m_scanningEncoder) {
        return;
    }
    if (!m_scanningEncoder->scanNext()) {
        m_connection.continueLater();
        return;
    }
    std::unique_ptr<MessageEncoder> encoder = std::move(m_scanningEncoder);
    const QByteArray header = encoder->header();
    // The header carries no secret and shows what the recipients will see; the body stays out.
    for (const QByteArray& line : header.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty()) {
            tell(SmtpClientListener::WireLine::Direction::Sent, text);
        }
    }
    m_queue.append(header);
    flushQueue();
    setStep(SmtpStep::Body);
    m_queue.appendMessage(std::move(encoder));
    flushQueue();
}

void SmtpClient::onMessageReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk) {
        failWith(reply);
        return;
    }
    sendQuit();
}

void SmtpClient::sendQuit()
{
    setStep(SmtpStep::Quit);
    prcSendData("QUIT\r\n");
}

void SmtpClient::onQuitReply(const ReplyReader::Reply& reply)
{
    // The 221 closes the session as it stood before QUIT.
    if (reply.code == kClosing) {
        endAt(Ending::Reply);
        return;
    }
    // Once the message is taken a stray positive reply changes nothing, and the 221 may follow.
    const bool stray = reply.code == kOk || reply.code == kServiceReady || reply.code == kStartInput;
    if (stray && m_refusals.isEmpty()) {
        return;
    }
    endAt(Ending::Reply);
}

bool SmtpClient::endAt(Ending ending)
{
    // Every recipient has been answered: the refusals are the outcome, whatever RSET or QUIT do.
    // RSET's reply itself only lets QUIT go out.
    const bool closing = (m_step == SmtpStep::Reset && ending != Ending::Reply) || m_step == SmtpStep::Quit;
    if (closing && !m_refusals.isEmpty()) {
        finishRefused();
        return true;
    }
    // The server has answered 250 to the end of the message: it has the mail. A refusal of QUIT,
    // its silence or a hang-up is no failure of the send, and a box saying so would make people
    // send it twice.
    if (m_step == SmtpStep::Quit) {
        finish(SmtpOutcome::sent());
        return true;
    }
    return false;
}

void SmtpClient::failWith(const ReplyReader::Reply& reply)
{
    // A server that takes mail only after a login says so with 530 (RFC 4954 6).
    const bool loginWanted = reply.code == kAuthRequired && !m_request->hasLogin();
    const bool sizeStep = m_step == SmtpStep::MailFrom || m_step == SmtpStep::Header || m_step == SmtpStep::Body;
    if (reply.code == kExceedsStorage && sizeStep && m_request->messageSize > 0) {
        finish(SmtpOutcome::tooLarge(m_request->messageSize, m_capabilities.sizeLimit,
                                     QString::fromUtf8(reply.text)));
        return;
    }
    finish(SmtpOutcome::failed(QString::fromUtf8(reply.text),
                               loginWanted ? SmtpOutcome::Kind::LoginWanted : SmtpOutcome::Kind::Failed));
}

void SmtpClient::failWith(SmtpOutcome::Kind kind)
{
    finish(SmtpOutcome::of(kind));
}

void SmtpClient::failOutOfTurn(const std::string& reply)
{
    finish(SmtpOutcome::outOfTurn(QString::fromUtf8(reply)));
}

void SmtpClient::finishRefused()
{
    finish(SmtpOutcome::refused(m_refusals, m_request->hasCopies()));
}

// Closed before the listener hears anything: a box it shows runs its own event loop, and nothing of
// this connection may arrive there, nor a secret outlive the send while it waits.
void SmtpClient::finish(SmtpOutcome outcome)
{
    closeConnection();
    m_step = SmtpStep::Idle;
    m_listener.smtpFinished(outcome);
}

// --- what the connection tells

void SmtpClient::connectionResolving()
{
    setStep(SmtpStep::Resolving);
}

void SmtpClient::connectionConnecting()
{
    setStep(SmtpStep::Connecting);
}

void SmtpClient::connectionWritable()
{
    // Later FD_WRITEs come in the middle of a send; the status line then keeps naming the step.
    if (m_step == SmtpStep::Connecting || m_step == SmtpStep::Greeting) {
        const bool justConnected = m_step == SmtpStep::Connecting;
        if (justConnected) {
            note(u"Connected to "_qs + m_connection.peer());
            setStep(SmtpStep::Greeting);
        }
        m_listener.smtpConnected();
        if (justConnected && m_security == SendRequest::Security::Tls) {
            beginTls();
            return;
        }
    }
    m_connection.sendPendingCiphertext();
    flushQueue();
}

void SmtpClient::connectionBytesTaken()
{
    noteBytesTaken();
}

void SmtpClient::connectionReceived(const char* data, std::size_t size)
{
    hear(data, size);
    handOnReplies();
}

void SmtpClient::connectionContinue()
{
    flushQueue();
    continueMessage();
}

void SmtpClient::connectionTlsFailed(const TlsFilter::Failure& failure)
{
    const SmtpOutcome::Kind kind = failure.kind == TlsFilter::Failure::Kind::Certificate
        ? SmtpOutcome::Kind::CertificateRejected
        : SmtpOutcome::Kind::EncryptionFailed;
    finish(SmtpOutcome::tlsFailed(kind, failure.reason, failure.certificate, failure.wrongVersionNumber));
}

void SmtpClient::connectionNoAddress()
{
    finish(SmtpOutcome::of(SmtpOutcome::Kind::CannotResolve));
}

void SmtpClient::connectionCannotConnect(const QString& reason)
{
    finish(SmtpOutcome::cannotConnect(reason));
}

void SmtpClient::connectionEnded()
{
    if (endAt(Ending::ServerClosed)) {
        return;
    }
    finish(SmtpOutcome::of(SmtpOutcome::Kind::ConnectionClosed));
}

void SmtpClient::connectionNote(const QString& text)
{
    note(text);
}

// --- the dialogue's side of the connection

void SmtpClient::closeConnection()
{
    noteConnectionGone();
    m_connection.prcCloseConnection();
    forgetExchange();
    forgetSecrets();
}

void SmtpClient::beginTls()
{
    setStep(SmtpStep::TlsHandshake);
    m_connection.startTls(m_request->address.host, m_request->caFile);
}

void SmtpClient::restartTimeLimit()
{
    const std::optional<SmtpWait> wait = currentWait();
    if (!wait || !m_request) {
        m_timeLimit.stop();
        return;
    }
    m_timeLimit.start(m_request->limits.of(*wait));
}

std::optional<SmtpWait> SmtpClient::currentWait() const
{
    const bool lastActDone =
        m_step == SmtpStep::Connecting ? m_connection.triesLastAddress() : m_messageHandedOn;
    return smtpWaitOf(m_step, lastActDone);
}

void SmtpClient::onTimeLimit()
{
    const std::optional<SmtpWait> wait = currentWait();
    if (!wait) {
        return;
    }
    if (m_step == SmtpStep::Connecting) {
        m_connection.giveUpOnAddress(ETIMEDOUT);
        return;
    }
    if (endAt(Ending::TimedOut)) {
        return;
    }
    finish(SmtpOutcome::timedOut(*wait, m_request->limits.of(*wait)));
}

void SmtpClient::noteBytesTaken()
{
    if ((m_step == SmtpStep::Header || m_step == SmtpStep::Body) && !m_messageHandedOn) {
        restartTimeLimit();
    }
}

void SmtpClient::checkMessageHandedOn()
{
    const bool handedOn = m_step == SmtpStep::Body && m_queue.isEmpty() && !m_scanningEncoder
        && !m_connection.hasPendingCiphertext();
    if (handedOn && !m_messageHandedOn) {
        note(u"Message: %1 bytes in %2 lines, the end marker included (the text is not shown)"_qs
                 .arg(m_messageBytes)
                 .arg(m_messageLines));
        m_messageHandedOn = true;
        noteAsked();
        restartTimeLimit();
    }
}

void SmtpClient::prcSendData(const QByteArray& data)
{
    tell(SmtpClientListener::WireLine::Direction::Sent, data.endsWith("\r\n") ? data.chopped(2) : data);
    noteAsked();
    m_queue.append(data);
    flushQueue();
}

void SmtpClient::flushQueue()
{
    const auto sender = [this](const char* data, qint64 size) {
        const qint64 taken = m_connection.writeOut(data, size);
        if (taken > 0) {
            countMessageBytes(data, taken);
        }
        return taken;
    };
    const SendQueue::Flush flushed = m_queue.flush(sender);
    if (flushed == SendQueue::Flush::SourceFailed) {
        // Closing without the end marker makes the server drop everything of this message.
        finish(SmtpOutcome::fileChanged(m_queue.failedFile()));
        return;
    }
    if (flushed == SendQueue::Flush::MoreToEncode) {
        // The socket took the whole slice. The next one is encoded on a later turn of the event
        // loop, so a large message never holds the GUI thread.
        m_connection.continueLater();
    } else if (flushed == SendQueue::Flush::Drained) {
        checkMessageHandedOn();
    }
    reportProgress();
}

void SmtpClient::reportProgress()
{
    if (m_step != SmtpStep::Body) {
        return;
    }
    const std::optional<double> share = m_queue.messageShare();
    if (share && *share != m_reportedShare) {
        m_reportedShare = *share;
        m_listener.smtpProgress(*share);
    }
}

std::optional<SendRequest> SmtpClient::takeRequest()
{
    forgetSecrets();
    if (!m_request || !m_request->message) {
        return std::nullopt;
    }
    m_request->message->rewind();
    return std::exchange(m_request, std::nullopt);
}

bool SmtpClient::holdsSecrets() const
{
    return m_login != nullptr || (m_request && !m_request->password.isEmpty());
}

void SmtpClient::forgetSecrets()
{
    m_login.reset();
    if (m_request) {
        m_request->password.clear();
    }
}

void SmtpClient::forgetExchange()
{
    m_timeLimit.stop();
    m_messageHandedOn = false;
    m_reportedShare = -1;
    m_capabilities = SmtpCapabilities();
    m_replies.clear();
    m_askedAt = 0;
    m_queue.clear();
    m_scanningEncoder.reset();
    m_heard.clear();
    m_messageBytes = 0;
    m_messageLines = 0;
}

// --- the transcript

void SmtpClient::tell(SmtpClientListener::WireLine::Direction direction, QByteArrayView text,
                      qsizetype length)
{
    SmtpClientListener::WireLine line;
    line.direction = direction;
    line.text = text.first(std::min(text.size(), SmtpClientListener::kKeptBytes)).toByteArray();
    line.length = length < 0 ? text.size() : length;
    m_listener.smtpWire(line);
}

void SmtpClient::note(const QString& text)
{
    tell(SmtpClientListener::WireLine::Direction::Note, text.toUtf8());
}

void SmtpClient::hear(const char* data, std::size_t size)
{
    m_replies.feed(data, size);
    for (const WireLineSplitter::Line& line : m_heard.feed(data, size)) {
        tell(SmtpClientListener::WireLine::Direction::Received, line.text, line.length);
    }
}

void SmtpClient::countMessageBytes(const char* data, qint64 size)
{
    if (m_step != SmtpStep::Header && m_step != SmtpStep::Body) {
        return;
    }
    m_messageBytes += size;
    m_messageLines += std::count(data, data + size, '\n');
}

void SmtpClient::noteConnectionGone()
{
    if (const std::optional<WireLineSplitter::Line> line = m_heard.takeUnfinished()) {
        tell(SmtpClientListener::WireLine::Direction::Received, line->text, line->length);
        note(u"(the line above came without its line end)"_qs);
    }
    if ((m_step == SmtpStep::Header || m_step == SmtpStep::Body) && !m_messageHandedOn
        && m_messageBytes > 0) {
        note(u"Message: cut off after %1 bytes"_qs.arg(m_messageBytes));
        m_messageBytes = 0;
    }
}
