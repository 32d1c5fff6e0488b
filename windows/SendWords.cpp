#include "windows/SendWords.h"

namespace SendWords {

namespace {

// The error box shows this much of a reply at most.
constexpr qsizetype kMaxBoxReplyChars = 2000;

QString shortened(const QString& strReply)
{
    if (strReply.size() <= kMaxBoxReplyChars) {
        return strReply;
    }
    qsizetype cut = kMaxBoxReplyChars;
    if (strReply.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return strReply.left(cut) + u" \u2026"_qs;
}

// Whole minutes, or seconds where the limit is under a minute: "5 minutes", "0.2 seconds".
QString duration(SmtpTimeLimits::Duration limit)
{
    const qint64 ms = limit.count();
    if (ms >= 60000) {
        const double minutes = double(ms) / 60000;
        return QString::number(minutes) + (minutes == 1 ? u" minute"_qs : u" minutes"_qs);
    }
    const double seconds = double(ms) / 1000;
    return QString::number(seconds) + (seconds == 1 ? u" second"_qs : u" seconds"_qs);
}

// The step that went unanswered, named as the command the server did not answer.
QString waitName(SmtpWait wait)
{
    switch (wait) {
    case SmtpWait::Connect:
    case SmtpWait::LastConnect:
        return u"the connection"_qs;
    case SmtpWait::TlsHandshake:
        return u"the TLS handshake"_qs;
    case SmtpWait::Greeting:
        return u"the greeting"_qs;
    case SmtpWait::Ehlo:
        return u"EHLO"_qs;
    case SmtpWait::Helo:
        return u"HELO"_qs;
    case SmtpWait::StartTls:
        return u"STARTTLS"_qs;
    case SmtpWait::Auth:
        return u"AUTH"_qs;
    case SmtpWait::MailFrom:
        return u"MAIL FROM"_qs;
    case SmtpWait::RcptTo:
        return u"RCPT TO"_qs;
    case SmtpWait::Data:
        return u"DATA"_qs;
    case SmtpWait::MessageBlock:
        return u"the message"_qs;
    case SmtpWait::EndOfMessage:
        return u"the end of the message"_qs;
    case SmtpWait::Quit:
        return u"QUIT"_qs;
    }
    return QString();
}

} // namespace

QString status(SmtpStep step, const QString& server)
{
    switch (step) {
    case SmtpStep::Resolving:
        return u"Status : Connecting to "_qs + server;
    case SmtpStep::Helo:
    case SmtpStep::Ehlo:
        return u"Status : Sending your name"_qs;
    case SmtpStep::StartTls:
    case SmtpStep::TlsHandshake:
        return u"Status : Starting encryption"_qs;
    case SmtpStep::MailFrom:
        return u"Status : Sending your e-mail address"_qs;
    case SmtpStep::RcptTo:
        return u"Status : Sending recipient e-mail address : "_qs;
    case SmtpStep::Header:
        return u"Status : Sending subject"_qs;
    case SmtpStep::Body:
        return u"Status : Sending message"_qs;
    case SmtpStep::Quit:
        return u"Status : Quitting"_qs;
    case SmtpStep::Idle:
    case SmtpStep::Connecting:
    case SmtpStep::Greeting:
    case SmtpStep::Data:
        break;
    }
    return QString();
}

QString notice(SmtpClientListener::Notice notice, const QString& server, const QString& detail)
{
    switch (notice) {
    case SmtpClientListener::Notice::Connected:
        return u"Status : Connected"_qs;
    case SmtpClientListener::Notice::CannotResolve:
        return u"Status : Cannot resolve "_qs + server;
    case SmtpClientListener::Notice::CannotConnect:
        return u"Status : Cannot connect to "_qs + server + u" ("_qs + detail + u')';
    case SmtpClientListener::Notice::ConnectionClosed:
        return u"Status : Connection Closed"_qs;
    }
    return QString();
}

QString errorBox(const SmtpOutcome& outcome, const QString& server)
{
    switch (outcome.kind) {
    case SmtpOutcome::Kind::NoEncryptionOffered:
        return u"The server offers no encryption; nothing was sent."_qs;
    case SmtpOutcome::Kind::DataBeforeEncryption:
        return u"The server sent data before encryption began; nothing was sent."_qs;
    case SmtpOutcome::Kind::CertificateRejected:
        return u"The certificate of "_qs + server + u" was not accepted: "_qs + outcome.reason
            + u". Nothing was sent.\n\n"_qs + outcome.certificate.join(u'\n');
    case SmtpOutcome::Kind::EncryptionFailed: {
        QString text = u"Encryption could not be started with "_qs + server + u": "_qs + outcome.reason + u'.';
        if (outcome.wrongVersion) {
            text += u"\nThe server may expect STARTTLS (port 587) rather than TLS (port 465)."_qs;
        }
        return text;
    }
    case SmtpOutcome::Kind::TimedOut:
        return u"SMTP Error : no reply from the server within "_qs + duration(outcome.limit) + u" ("_qs
            + waitName(outcome.waitedFor) + u')';
    case SmtpOutcome::Kind::Sent:
    case SmtpOutcome::Kind::Failed:
        break;
    }
    return u"SMTP Error : "_qs + shortened(outcome.reply);
}

QString refusal(SendRequest::Problem problem, const QString& server)
{
    switch (problem) {
    case SendRequest::Problem::LineBreak:
        return u"Server, addresses and subject must each be on one line."_qs;
    case SendRequest::Problem::BadPort:
        return u"The port must be a number from 1 to 65535."_qs;
    case SendRequest::Problem::BadServerName:
        return u"\u201C"_qs + server + u"\u201D is not a server name or address."_qs;
    case SendRequest::Problem::None:
        break;
    }
    return QString();
}

} // namespace SendWords
