#include "smtp/SmtpClient.h"

#include "smtp/MessageEncoder.h"
#include "smtp/TextRules.h"
#include "smtp/TlsFilter.h"

#include <QDateTime>

namespace {

// RFC 5321 4.2.1 and 4.3.2: the one code that carries each step on. Any other code, even one that
// would be positive for another command, ends the send.
constexpr int kServiceReady = 220;
constexpr int kOk = 250;
constexpr int kStartInput = 354;
constexpr int kClosing = 221;
// RFC 5321 4.2.4: the server does not know the command; the older HELO may still do.
constexpr int kSyntaxError = 500;
constexpr int kNotImplemented = 502;

} // namespace

SmtpClient::SmtpClient(SmtpClientListener& listener)
    : m_listener(listener)
{
    m_timeLimit.setSingleShot(true);
    QObject::connect(&m_timeLimit, &QTimer::timeout, [this] { onTimeLimit(); });
}

SmtpClient::~SmtpClient()
{
    prcCloseConnection();
}

void SmtpClient::start(SendRequest request)
{
    m_request = std::move(request);
    m_security = m_request->effectiveSecurity();
    prcConnectServer();
}

void SmtpClient::stop()
{
    prcCloseConnection();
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
    const std::uint64_t connection = m_connection;
    while (connection == m_connection) {
        const std::optional<ReplyReader::Reply> reply = m_replies.next();
        if (!reply) {
            break;
        }
        if (reply->kind == ReplyReader::Kind::Complete) {
            handleReply(*reply);
        } else {
            failWith(*reply);
        }
    }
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
    case SmtpStep::MailFrom:
        onMailFromReply(reply);
        break;
    case SmtpStep::RcptTo:
        onRcptToReply(reply);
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
    // In clear, as ever, HELO; whatever needs the server's extensions asks with EHLO.
    if (m_security == SendRequest::Security::None) {
        sendHelo();
    } else {
        sendEhlo();
    }
}

// The handshake is done and the certificate passed. Nothing learned in clear is trusted any more:
// on a TLS port the greeting comes now; after STARTTLS the server is asked again.
void SmtpClient::onTlsOpen()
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
    prcSendData("EHLO " + localAddressLiteral().toLatin1() + "\r\n");
}

void SmtpClient::onEhloReply(const ReplyReader::Reply& reply)
{
    if (reply.code == kOk) {
        m_capabilities = SmtpCapabilities::fromEhloLines(reply.lines);
        if (m_security == SendRequest::Security::StartTls && !m_tls) {
            if (!m_capabilities.startTls) {
                failWith(SmtpOutcome::Kind::NoEncryptionOffered);
                return;
            }
            sendStartTls();
            return;
        }
        sendMailFrom();
        return;
    }
    // HELO would carry on in clear where encryption is still to come: that is never chosen here.
    const bool needsStartTls = m_security == SendRequest::Security::StartTls && !m_tls;
    if ((reply.code == kSyntaxError || reply.code == kNotImplemented) && !needsStartTls) {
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
    if (reply.moreWaiting || socketHasData()) {
        failWith(SmtpOutcome::Kind::DataBeforeEncryption);
        return;
    }
    beginTls();
}

void SmtpClient::sendHelo()
{
    setStep(SmtpStep::Helo);
    prcSendData("HELO " + localAddressLiteral().toLatin1() + "\r\n");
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
    setStep(SmtpStep::MailFrom);
    prcSendData("MAIL FROM:<" + m_request->senderAddress.toUtf8() + ">\r\n");
}

void SmtpClient::onMailFromReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk) {
        failWith(reply);
        return;
    }
    sendRcptTo();
}

void SmtpClient::sendRcptTo()
{
    setStep(SmtpStep::RcptTo);
    prcSendData("RCPT TO:<" + m_request->recipientAddresses.constFirst().toUtf8() + ">\r\n");
}

void SmtpClient::onRcptToReply(const ReplyReader::Reply& reply)
{
    if (reply.code != kOk) {
        failWith(reply);
        return;
    }
    sendDataCommand();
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
    sendMessage();
}

void SmtpClient::sendMessage()
{
    setStep(SmtpStep::Header);
    m_scanningEncoder = std::make_unique<MessageEncoder>(m_request->from, m_request->to, m_request->subject,
                                                         std::move(m_request->message),
                                                         QDateTime::currentDateTime(), MessageEncoder::newIdToken());
    continueMessage();
}

// One part of the scan per turn; once the header is known, the header and then the body are queued.
void SmtpClient::continueMessage()
{
    if (!m_scanningEncoder) {
        return;
    }
    if (!m_scanningEncoder->scanNext()) {
        continueLater();
        return;
    }
    std::unique_ptr<MessageEncoder> encoder = std::move(m_scanningEncoder);
    m_queue.append(encoder->header());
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
    if (reply.code == kClosing) {
        SmtpOutcome outcome;
        outcome.kind = SmtpOutcome::Kind::Sent;
        finish(outcome);
        return;
    }
    // The message is accepted by now; a stray positive reply changes nothing and the 221 may follow.
    if (reply.code == kOk || reply.code == kServiceReady || reply.code == kStartInput) {
        return;
    }
    failWith(reply);
}

void SmtpClient::failWith(const ReplyReader::Reply& reply)
{
    SmtpOutcome outcome;
    outcome.kind = SmtpOutcome::Kind::Failed;
    outcome.reply = QString::fromUtf8(reply.text);
    finish(outcome);
}

void SmtpClient::failWith(SmtpOutcome::Kind kind)
{
    SmtpOutcome outcome;
    outcome.kind = kind;
    finish(outcome);
}

void SmtpClient::finish(SmtpOutcome outcome)
{
    prcCloseConnection();
    m_step = SmtpStep::Idle;
    m_listener.smtpFinished(outcome);
}
