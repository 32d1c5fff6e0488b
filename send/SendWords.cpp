#include "send/SendWords.h"

namespace SendWords {

namespace {

// The error box shows this much of a reply at most.
constexpr qsizetype kMaxBoxReplyChars = 2000;
// The box of refused recipients: a line for each, each line this long at most, and this many lines.
constexpr qsizetype kMaxRefusalChars = 300;
constexpr qsizetype kMaxRefusalLines = 20;
// An entry a refusal names, at most; a quote left open can make one of the whole field.
constexpr qsizetype kMaxEntryChars = 200;

QString shortened(const QString& strReply, qsizetype maxChars = kMaxBoxReplyChars)
{
    if (strReply.size() <= maxChars) {
        return strReply;
    }
    qsizetype cut = maxChars;
    if (strReply.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return strReply.left(cut) + u" \u2026"_qs;
}

// The reply with its last line end taken off, for a box that adds a line of its own under it.
QString replyLines(const QString& strReply)
{
    QString text = shortened(strReply);
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return text;
}

// Where two sizes would read the same, the exact bytes tell them apart.
QString tooLarge(const SmtpOutcome& outcome, const QString& server)
{
    QString message = sizeWords(outcome.messageSize);
    QString limit = sizeWords(outcome.sizeLimit);
    if (message == limit) {
        message = QString::number(outcome.messageSize) + u" bytes"_qs;
        limit = QString::number(outcome.sizeLimit) + u" bytes"_qs;
    }
    QString text = outcome.sizeLimit > 0
        ? u"The message is "_qs + message + u"; "_qs + server + u" takes at most "_qs + limit + u". Nothing was sent."_qs
        : u"The message is "_qs + message + u"; "_qs + server + u" refused it as too large. Nothing was sent."_qs;
    if (!outcome.reply.isEmpty()) {
        text += u"\n\n"_qs + replyLines(outcome.reply);
    }
    return text;
}

QString fieldName(RecipientField field)
{
    switch (field) {
    case RecipientField::To:
        return u"To"_qs;
    case RecipientField::Cc:
        return u"Cc"_qs;
    case RecipientField::Bcc:
        return u"Bcc"_qs;
    }
    return QString();
}

// "address: reply" on one line, a reply of several lines joined by spaces; "Bcc: address: reply"
// where the send had copies, since the person sees only To in the compose window.
QString refusalLine(const SmtpOutcome::Refusal& refusal, bool bolNameField)
{
    QStringList lines = refusal.reply.split(u'\n', Qt::SkipEmptyParts);
    for (QString& line : lines) {
        line = line.trimmed();
    }
    const QString field = bolNameField ? fieldName(refusal.field) + u": "_qs : QString();
    return shortened(field + refusal.address + u": "_qs + lines.join(u' '), kMaxRefusalChars);
}

QString refusedRecipients(const SmtpOutcome& outcome)
{
    const QList<SmtpOutcome::Refusal>& refusals = outcome.refusals;
    QString text = u"The server refused these recipients, so the e-mail was sent to no one:"_qs;
    for (qsizetype i = 0; i < refusals.size() && i < kMaxRefusalLines; ++i) {
        text += u'\n' + refusalLine(refusals.at(i), outcome.refusalsNameFields);
    }
    if (refusals.size() > kMaxRefusalLines) {
        text += u"\n\u2026 and "_qs + QString::number(refusals.size() - kMaxRefusalLines) + u" more."_qs;
    }
    return text;
}

// The text with each control character shown as a sign a person can see and point at: the
// control pictures for C0 and DEL, a replacement mark for the rest. Format characters get the mark
// too: left as they are, a box would show the entry reordered or hide part of it, as the field did.
QString visible(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const char32_t u : text.toUcs4()) {
        if (u < 0x20) {
            shown += QChar(char16_t(0x2400 + u));
        } else if (u == 0x7F) {
            shown += QChar(char16_t(0x2421));
        } else if ((u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029
                   || QChar::category(u) == QChar::Other_Format) {
            shown += QChar(char16_t(0xFFFD));
        } else {
            shown += QString::fromUcs4(&u, 1);
        }
    }
    return shown;
}

QString quoted(const QString& text)
{
    return u"\u201C"_qs + text + u"\u201D"_qs;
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
    const std::string_view name = smtpWaitRow(wait).name;
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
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
    case SmtpStep::Auth:
        return u"Status : Logging in"_qs;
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
    case SmtpStep::Reset:
        break;
    }
    return QString();
}

QString endStatus(const SmtpOutcome& outcome, const QString& server)
{
    switch (outcome.kind) {
    case SmtpOutcome::Kind::Sent:
        return kSent;
    case SmtpOutcome::Kind::CannotResolve:
        return u"Status : Cannot resolve "_qs + server;
    case SmtpOutcome::Kind::CannotConnect:
        return u"Status : Cannot connect to "_qs + server + u" ("_qs + outcome.reason + u')';
    case SmtpOutcome::Kind::ConnectionClosed:
        return u"Status : Connection Closed"_qs;
    default:
        return QString();
    }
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
    case SmtpOutcome::Kind::LoginRefused:
        return u"The server refused the user name or password.\n\n"_qs + shortened(outcome.reply);
    case SmtpOutcome::Kind::LoginUnavailable:
        return u"SMTP Error : "_qs + replyLines(outcome.reply) + u"\nThis is a temporary failure; try again later."_qs;
    case SmtpOutcome::Kind::LoginWanted:
        return u"SMTP Error : "_qs + replyLines(outcome.reply) + u"\nThe server wants a login."_qs;
    case SmtpOutcome::Kind::NoLoginMethod:
        if (outcome.offered.isEmpty()) {
            return u"The server offers no login; nothing was sent."_qs;
        }
        return u"The server offers no login method that Quillpost speaks (it offers "_qs
            + outcome.offered.join(u", "_qs) + u"); nothing was sent."_qs;
    case SmtpOutcome::Kind::TokenRefused:
        return signInRefused(outcome, QString());
    case SmtpOutcome::Kind::TokenNotChecked:
        // Not the token's fault: the server's own authorization service did not answer it.
        return u"The server could not check the sign-in, so the send was stopped; the sign-in is kept. Try again later.\n\n"_qs
            + shortened(outcome.reply);
    case SmtpOutcome::Kind::NoSmtpUtf8:
        return u"The server does not accept international addresses (SMTPUTF8)."_qs;
    case SmtpOutcome::Kind::RecipientsRefused:
        return refusedRecipients(outcome);
    case SmtpOutcome::Kind::OutOfTurn:
        return u"SMTP Error : "_qs + replyLines(outcome.reply)
            + u"\nThe server replied before it was asked, so the send was stopped."_qs;
    case SmtpOutcome::Kind::TimedOut:
        return u"SMTP Error : no reply from the server within "_qs + duration(outcome.limit) + u" ("_qs
            + waitName(outcome.waitedFor) + u')';
    case SmtpOutcome::Kind::TooLarge:
        return tooLarge(outcome, server);
    case SmtpOutcome::Kind::FileChanged:
        return u"The file "_qs + outcome.reason
            + u" changed or was removed while it was being sent. Nothing was sent."_qs;
    case SmtpOutcome::Kind::CannotResolve:
    case SmtpOutcome::Kind::CannotConnect:
    case SmtpOutcome::Kind::ConnectionClosed:
        // Told on the status line, with no box; a transcript ends with the same words.
        return endStatus(outcome, server);
    case SmtpOutcome::Kind::Sent:
    case SmtpOutcome::Kind::Failed:
        break;
    }
    return u"SMTP Error : "_qs + shortened(outcome.reply);
}

QString errorBoxWithLog(const SmtpOutcome& outcome, const QString& server)
{
    // A reply keeps its own line end; under it, that would read as empty lines before the hint.
    QString text = errorBox(outcome, server);
    while (text.endsWith(u'\n') || text.endsWith(u'\r')) {
        text.chop(1);
    }
    return text + kSeeLog;
}

// Binary units, as file managers show sizes.
QString sizeWords(qint64 bytes)
{
    if (bytes < 1024) {
        return QString::number(bytes) + (bytes == 1 ? u" byte"_qs : u" bytes"_qs);
    }
    if (bytes < 1024 * 1024) {
        return QString::number(double(bytes) / 1024.0, 'f', 1) + u" kB"_qs;
    }
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + u" MB"_qs;
}

QString unreadableFile(const QString& path, Attachment::Problem problem)
{
    switch (problem) {
    case Attachment::Problem::Missing:
        return u"The file "_qs + path + u" is not there any more. Nothing was sent."_qs;
    case Attachment::Problem::NotAFile:
        return path + u" is a folder or a device, not a file. Nothing was sent."_qs;
    case Attachment::Problem::Pipe:
        return path + u" is a pipe, not a file. Nothing was sent."_qs;
    case Attachment::Problem::Unreadable:
    case Attachment::Problem::None:
        break;
    }
    return u"The file "_qs + path + u" cannot be read (no permission?). Nothing was sent."_qs;
}

QString signInWaiting(const QString& provider)
{
    return u"Sign in to "_qs + provider + u" in your browser\u2026"_qs;
}

QString signedInAs(const QString& user)
{
    return u"Signed in as "_qs + user;
}

QString signInRefused(const SmtpOutcome& outcome, const QString& user)
{
    QStringList said;
    if (!outcome.tokenStatus.isEmpty()) {
        said.append(u"status "_qs + outcome.tokenStatus);
    }
    if (!outcome.tokenScope.isEmpty()) {
        said.append(u"scope "_qs + outcome.tokenScope);
    }
    return u"The server refused the sign-in"_qs + (user.isEmpty() ? QString() : u" for "_qs + user)
        + (said.isEmpty() ? QString() : u" ("_qs + said.join(u", "_qs) + u')') + u".\n\n"_qs + shortened(outcome.reply);
}

QString refusal(SendRequest::Problem problem, const QString& server, const QString& detail)
{
    switch (problem) {
    case SendRequest::Problem::LineBreak:
        return u"Server, addresses and subject must each be on one line."_qs;
    case SendRequest::Problem::BadPort:
        return u"The port must be a number from 1 to 65535."_qs;
    case SendRequest::Problem::BadServerName:
        return quoted(server) + u" is not a server name or address."_qs;
    case SendRequest::Problem::NotAnAddress:
        return quoted(visible(shortened(detail, kMaxEntryChars))) + u" is not an e-mail address."_qs;
    case SendRequest::Problem::EmptyRecipient:
        return u"The recipients have an empty entry after "_qs + quoted(shortened(detail, kMaxEntryChars))
            + u"; remove the extra comma or semicolon."_qs;
    case SendRequest::Problem::SeveralSenders:
        return u"The sender field takes one address."_qs;
    case SendRequest::Problem::TooManyRecipients:
        return u"An e-mail can go to at most "_qs + QString::number(SendRequest::kMaxRecipients)
            + u" recipients at once."_qs;
    case SendRequest::Problem::NeedsInternational:
        return shortened(detail, kMaxEntryChars)
            + u"\n\nThis address needs a server that accepts international addresses; choose a security "
              u"mode other than the plain one."_qs;
    case SendRequest::Problem::ControlInSubject:
        return u"The subject "_qs + quoted(visible(shortened(detail, kMaxEntryChars)))
            + u" holds a control character."_qs;
    case SendRequest::Problem::None:
        break;
    }
    return QString();
}

QString tokenHostQuestion(const QString& host, const QString& provider)
{
    return host + u" is not one of "_qs + provider + u"'s mail servers. Your "_qs + provider
        + u" sign-in lets whoever receives it send mail as you.\n\nSend the "_qs + provider + u" sign-in to "_qs + host
        + u'?';
}

QString unusableCaFile(const QString& path, const QString& reason)
{
    return u"The CA file "_qs + path + u" cannot be used: "_qs + reason + u'.';
}

} // namespace SendWords
