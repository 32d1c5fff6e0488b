#include "servercheck/PortProbe.h"

#include <cerrno>

namespace {

// RFC 5321 4.2: the codes the check goes on with.
constexpr int kServiceReady = 220;
constexpr int kOk = 250;

QString replyText(const ReplyReader::Reply& reply)
{
    return QString::fromUtf8(reply.text).trimmed();
}

QStringList linesOf(const ReplyReader::Reply& reply)
{
    QStringList lines;
    for (const std::string& line : reply.lines) {
        lines << QString::fromUtf8(line);
    }
    return lines;
}

} // namespace

PortProbe::PortProbe(std::function<void()> done)
    : m_done(std::move(done))
    , m_connection(*this)
{
    m_timeLimit.setSingleShot(true);
    QObject::connect(&m_timeLimit, &QTimer::timeout, [this] { onTimeLimit(); });
}

PortProbe::~PortProbe()
{
    m_connection.prcCloseConnection();
}

void PortProbe::start(const QString& host, quint16 port, bool implicitTls, const QString& caFile,
                      const SmtpTimeLimits& limits)
{
    m_host = host;
    m_caFile = caFile;
    m_limits = limits;
    m_report = PortReport();
    m_report.port = port;
    m_report.implicitTls = implicitTls;
    m_report.ending = PortReport::Ending::Stopped;
    m_replies.clear();
    m_outgoing.clear();
    m_step = Step::Resolving;
    m_connection.prcConnectServer(host, port);
}

void PortProbe::stop()
{
    if (m_step == Step::Done) {
        return;
    }
    m_step = Step::Done;
    m_timeLimit.stop();
    m_connection.prcCloseConnection();
    m_report.ending = PortReport::Ending::Stopped;
    m_report.problem = QStringLiteral("the check was stopped");
}

void PortProbe::setStep(Step step)
{
    m_step = step;
    std::optional<SmtpWait> wait;
    switch (step) {
    case Step::Connecting:
        wait = m_connection.triesLastAddress() ? SmtpWait::LastConnect : SmtpWait::Connect;
        break;
    case Step::TlsHandshake:
        wait = SmtpWait::TlsHandshake;
        break;
    case Step::Greeting:
        wait = SmtpWait::Greeting;
        break;
    case Step::Ehlo:
        wait = SmtpWait::Ehlo;
        break;
    case Step::StartTls:
        wait = SmtpWait::StartTls;
        break;
    case Step::Quit:
        wait = SmtpWait::Quit;
        break;
    case Step::Done:
    case Step::Resolving: // the resolver has time limits of its own
        break;
    }
    if (wait) {
        m_timeLimit.start(m_limits.of(*wait));
    } else {
        m_timeLimit.stop();
    }
}

void PortProbe::send(const QByteArray& command)
{
    m_outgoing += command + "\r\n";
    flush();
}

// Commands are a few bytes; what the socket does not take now goes with its next FD_WRITE.
void PortProbe::flush()
{
    while (!m_outgoing.isEmpty()) {
        const qint64 taken = m_connection.writeOut(m_outgoing.constData(), m_outgoing.size());
        if (taken <= 0) {
            return;
        }
        m_outgoing.remove(0, taken);
    }
}

void PortProbe::connectionResolving()
{
    setStep(Step::Resolving);
}

void PortProbe::connectionConnecting()
{
    m_report.addressesTried << m_connection.peer();
    setStep(Step::Connecting);
}

void PortProbe::connectionWritable()
{
    if (m_step == Step::Connecting) {
        m_report.answeredBy = m_connection.peer();
        if (m_report.implicitTls) {
            beginTls();
            return;
        }
        setStep(Step::Greeting);
        return;
    }
    m_connection.sendPendingCiphertext();
    flush();
}

void PortProbe::connectionReceived(const char* data, std::size_t size)
{
    m_replies.feed(data, size);
    // A reply that ends the check closes the connection: what is left belongs to nobody.
    const std::uint64_t connection = m_connection.generation();
    while (connection == m_connection.generation() && m_step != Step::Done) {
        const std::optional<ReplyReader::Reply> reply = m_replies.next();
        if (!reply) {
            break;
        }
        if (reply->kind != ReplyReader::Kind::Complete) {
            end(PortReport::Ending::Malformed,
                QStringLiteral("the server's answer is no SMTP reply: ")
                    + QString::fromUtf8(reply->text).trimmed());
            return;
        }
        onReply(*reply);
    }
}

void PortProbe::onReply(const ReplyReader::Reply& reply)
{
    switch (m_step) {
    case Step::Connecting:
    case Step::Greeting:
        onGreeting(reply);
        break;
    case Step::Ehlo:
        onEhlo(reply);
        break;
    case Step::StartTls:
        onStartTls(reply);
        break;
    case Step::Quit:
        end(PortReport::Ending::Completed);
        break;
    case Step::Done:
    case Step::Resolving:
    case Step::TlsHandshake:
        break;
    }
}

void PortProbe::onGreeting(const ReplyReader::Reply& reply)
{
    // A greeting may come before the connect's own notification.
    if (m_report.answeredBy.isEmpty()) {
        m_report.answeredBy = m_connection.peer();
    }
    m_report.greeting = replyText(reply);
    if (reply.code != kServiceReady) {
        end(PortReport::Ending::Refused,
            QStringLiteral("the server does not take mail now: ") + m_report.greeting);
        return;
    }
    setStep(Step::Ehlo);
    send("EHLO " + m_connection.localAddressLiteral().toLatin1());
}

void PortProbe::onEhlo(const ReplyReader::Reply& reply)
{
    const bool underTls = m_connection.tlsRuns();
    if (reply.code != kOk) {
        m_report.ehloAnswered = false;
        end(PortReport::Ending::Refused, QStringLiteral("EHLO was refused: ") + replyText(reply));
        return;
    }
    m_report.ehloAnswered = true;
    const SmtpCapabilities capabilities = SmtpCapabilities::fromEhloLines(reply.lines);
    if (underTls) {
        m_report.ehloUnderTls = linesOf(reply);
        m_report.underTls = capabilities;
    } else {
        m_report.ehloInClear = linesOf(reply);
        m_report.inClear = capabilities;
        m_report.startTlsOffered = capabilities.startTls;
        if (capabilities.startTls) {
            setStep(Step::StartTls);
            send("STARTTLS");
            return;
        }
    }
    setStep(Step::Quit);
    send("QUIT");
}

void PortProbe::onStartTls(const ReplyReader::Reply& reply)
{
    if (reply.code != kServiceReady) {
        m_report.ehloAnswered = false;
        end(PortReport::Ending::Refused, QStringLiteral("STARTTLS was refused: ") + replyText(reply));
        return;
    }
    // Bytes after the 220 and before the handshake would be read as if encrypted: a send stops
    // there, and so does the check.
    if (reply.moreWaiting || m_connection.hasUnreadBytes()) {
        m_report.ehloAnswered = false;
        m_report.tlsTried = true;
        end(PortReport::Ending::TlsFailed,
            QStringLiteral("the server sent more after its 220 to STARTTLS, before the encryption began"));
        return;
    }
    // What was learned in clear stays in the report; the send goes by the EHLO under TLS.
    m_report.ehloAnswered = false;
    beginTls();
}

void PortProbe::beginTls()
{
    m_report.tlsTried = true;
    setStep(Step::TlsHandshake);
    m_connection.startTls(m_host, m_caFile);
}

void PortProbe::noteTls(const TlsFilter& tls)
{
    m_report.tlsVersion = tls.protocolVersion();
    m_report.tlsCipher = tls.cipherName();
    m_report.chain = tls.peerChain();
    m_report.nameMatches = tls.peerNameMatches();
    m_report.chainTrusted = tls.chainTrusted();
}

void PortProbe::connectionTlsOpen()
{
    m_report.tlsOpen = true;
    noteTls(*m_connection.tls());
    if (m_report.implicitTls) {
        setStep(Step::Greeting);
        return;
    }
    setStep(Step::Ehlo);
    send("EHLO " + m_connection.localAddressLiteral().toLatin1());
}

void PortProbe::connectionTlsFailed(const TlsFilter::Failure& failure)
{
    noteTls(*m_connection.tls());
    QString problem = QStringLiteral("TLS failed: ") + failure.reason;
    if (failure.kind == TlsFilter::Failure::Kind::Certificate) {
        m_report.certificateProblem = failure.reason;
        problem = QStringLiteral("the certificate failed its check: ") + failure.reason;
    } else if (failure.wrongVersionNumber) {
        problem += QStringLiteral(" (the server seems to speak in clear on this port)");
    }
    end(PortReport::Ending::TlsFailed, problem);
}

void PortProbe::connectionNoAddress()
{
    end(PortReport::Ending::NoAddress, QStringLiteral("the name %1 has no address").arg(m_host));
}

void PortProbe::connectionCannotConnect(const QString& reason)
{
    end(PortReport::Ending::NotConnected, QStringLiteral("no connection: ") + reason);
}

void PortProbe::connectionEnded()
{
    if (m_step == Step::Quit) {
        end(PortReport::Ending::Completed);
        return;
    }
    end(PortReport::Ending::Closed, QStringLiteral("the server closed the connection"));
}

void PortProbe::onTimeLimit()
{
    switch (m_step) {
    case Step::Connecting:
        m_connection.giveUpOnAddress(ETIMEDOUT);
        return;
    case Step::Quit:
        // Everything to report has come; a server that does not say goodbye changes nothing.
        end(PortReport::Ending::Completed);
        return;
    case Step::Done:
    case Step::Resolving:
        return;
    default:
        break;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::duration<double>>(m_timeLimit.intervalAsDuration());
    const char* what = m_step == Step::TlsHandshake ? "the TLS handshake"
        : m_step == Step::Greeting                  ? "the greeting"
        : m_step == Step::StartTls                  ? "the answer to STARTTLS"
                                                    : "the answer to EHLO";
    end(PortReport::Ending::TimedOut,
        QStringLiteral("no answer: %1 did not come within %2 s")
            .arg(QLatin1String(what))
            .arg(seconds.count()));
}

void PortProbe::end(PortReport::Ending ending, const QString& problem)
{
    if (m_step == Step::Done) {
        return;
    }
    m_step = Step::Done;
    m_timeLimit.stop();
    m_connection.prcCloseConnection();
    m_report.ending = ending;
    m_report.problem = problem;
    m_done();
}
