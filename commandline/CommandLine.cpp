#include "commandline/CommandLine.h"

#include "commandline/MailtoUrl.h"
#include "message/Attachment.h"
#include "smtp/ServerAddress.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

#ifndef QP_VERSION
#define QP_VERSION "unknown"
#endif

namespace {

const QString kName = QStringLiteral("quillpost");

struct Options
{
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and end.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and end.")};
    QCommandLineOption checkServer{QStringLiteral("check-server"),
                                   QStringLiteral("Check an SMTP server without logging in or sending, and "
                                                  "print a report; with no port, 465, 587 and 25 at once."),
                                   QStringLiteral("host[:port]")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("A recipient to fill in; repeat it for several."),
                          QStringLiteral("address")};
    QCommandLineOption cc{QStringLiteral("cc"),
                          QStringLiteral("A recipient of a copy; repeat it for several."),
                          QStringLiteral("address")};
    QCommandLineOption bcc{QStringLiteral("bcc"),
                           QStringLiteral("A recipient of a blind copy; repeat it for several."),
                           QStringLiteral("address")};
    QCommandLineOption subject{QStringLiteral("subject"), QStringLiteral("The subject to fill in."),
                               QStringLiteral("text")};
    QCommandLineOption body{QStringLiteral("body"), QStringLiteral("The message to fill in."),
                            QStringLiteral("text")};
    QCommandLineOption bodyFile{QStringLiteral("body-file"),
                                QStringLiteral("Fill in the message from a UTF-8 text file (- reads "
                                               "standard input)."),
                                QStringLiteral("file")};
    QCommandLineOption attach{QStringLiteral("attach"),
                              QStringLiteral("Attach a file; repeat it, or name more files after "
                                             "it, for several."),
                              QStringLiteral("file")};
};

CommandLine refused(const QString& why, int exitCode = 2)
{
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.text = why + QStringLiteral("\nTry \"quillpost --help\".\n");
    line.exitCode = exitCode;
    return line;
}

CommandLine printed(const QString& text)
{
    CommandLine line;
    line.action = CommandLine::Action::PrintAndEnd;
    line.text = text;
    return line;
}

QString helpText(QCommandLineParser& parser)
{
    // The parser names the running executable (or none before the application exists): the
    // program's own name reads the same however it was started.
    QString text = parser.helpText();
    text = QStringLiteral("Usage: quillpost [options] [mailto:URL]") + text.mid(text.indexOf(u'\n'));
    text += QStringLiteral(
        "\nThe fields named are filled in and the window opens; nothing is sent until you press Send "
        "Mail.\nEvery recipient, copies and blind copies included, shows in the window before you send.\n"
        "A file to attach that cannot be read is refused before the window opens.\n"
        "A mailto: link may name to, cc, bcc, subject and body (RFC 6068), for example\n"
        "  quillpost 'mailto:bob@example.org?subject=Hello&body=Line%201%0ALine%202'\n"
        "--check-server needs no display. It ends with 0 when a send could work, 64 for a usage\n"
        "error, 68 when the host has no address and 69 when no port answers or takes a send.\n");
    return text;
}

// The message from a file or standard input; nullopt (with `error` set) when it cannot be read.
std::optional<QString> readBody(const QString& name, QIODevice& standardInput, QString* error)
{
    QByteArray bytes;
    if (name == u"-") {
        if (!standardInput.isOpen() && !standardInput.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Standard input cannot be read.");
            return std::nullopt;
        }
        bytes = standardInput.readAll();
    } else {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("The message file \"%1\" cannot be read: %2.").arg(name, file.errorString());
            return std::nullopt;
        }
        bytes = file.readAll();
    }
    QStringDecoder toUtf16(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = toUtf16(bytes);
    if (toUtf16.hasError()) {
        *error = QStringLiteral("The message in \"%1\" is not UTF-8 text.").arg(name);
        return std::nullopt;
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QString refusedFileWords(const QString& path, Attachment::Problem problem)
{
    switch (problem) {
    case Attachment::Problem::Missing:
        return QStringLiteral("the file \"%1\" is not there.").arg(path);
    case Attachment::Problem::Pipe:
        return QStringLiteral("\"%1\" is a pipe, not a file.").arg(path);
    case Attachment::Problem::NotAFile:
        return QStringLiteral("\"%1\" is a folder or a device, not a file.").arg(path);
    case Attachment::Problem::Unreadable:
    case Attachment::Problem::None:
        break;
    }
    return QStringLiteral("the file \"%1\" cannot be read (no permission?).").arg(path);
}

// A file manager hands several selected files as one argument each after "--attach" (the desktop
// entry's "quillpost --attach %F"): each of them becomes an --attach of its own, up to the next
// option or mailto: link.
QStringList withFilesAfterAttach(const QStringList& arguments)
{
    QStringList spelled;
    bool afterAttach = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u"--") {
            spelled += arguments.mid(i);
            break;
        }
        const bool isOption = argument.startsWith(u'-');
        if (afterAttach && !isOption && !looksLikeMailtoUrl(argument)) {
            spelled << QStringLiteral("--attach") << argument;
            continue;
        }
        spelled << argument;
        afterAttach = false;
        if (argument == u"--attach" && i + 1 < arguments.size()) {
            spelled << arguments.at(++i);
            afterAttach = true;
        } else if (argument.startsWith(u"--attach=")) {
            afterAttach = true;
        }
    }
    return spelled;
}

// The files to attach as absolute paths, or why one of them cannot be sent.
std::optional<QStringList> attachableFiles(const QStringList& names, QString* error)
{
    QStringList paths;
    for (const QString& name : names) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(name));
        Attachment::Problem problem = Attachment::Problem::None;
        // Looked at and opened as the send will: what is refused here would be refused there.
        if (!Attachment::fromFile(path, &problem)) {
            *error = QStringLiteral("--attach: ") + refusedFileWords(path, problem)
                + QStringLiteral(" Nothing was opened or sent.");
            return std::nullopt;
        }
        paths.append(path);
    }
    return paths;
}

// Checking a server is a command of its own: nothing of a message goes with it.
CommandLine serverToCheck(const QCommandLineParser& parser, const Options& o)
{
    const QStringList values = parser.values(o.checkServer);
    if (values.size() > 1) {
        return refused(QStringLiteral("--check-server is given more than once."), kExitUsage);
    }
    for (const QCommandLineOption* message :
         {&o.to, &o.cc, &o.bcc, &o.subject, &o.body, &o.bodyFile, &o.attach}) {
        if (parser.isSet(*message)) {
            return refused(QStringLiteral("--check-server sends nothing: leave out --%1.")
                               .arg(message->names().constLast()),
                           kExitUsage);
        }
    }
    if (!parser.positionalArguments().isEmpty()) {
        return refused(QStringLiteral("--check-server takes no mailto: link."), kExitUsage);
    }
    const QString text = values.constFirst().trimmed();
    ServerAddress::Problem problem = ServerAddress::Problem::None;
    const std::optional<ServerAddress> address = ServerAddress::parse(text, &problem);
    if (!address) {
        const QString why = problem == ServerAddress::Problem::BadPort
            ? QStringLiteral("--check-server: the port in \"%1\" is not a number from 1 to 65535.")
            : QStringLiteral("--check-server: \"%1\" is not a server name or address.");
        return refused(why.arg(text), kExitUsage);
    }
    CommandLine line;
    line.action = CommandLine::Action::CheckServer;
    line.checkHost = address->host;
    line.checkPort = ServerAddress::hasPort(text) ? address->port : 0;
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, QIODevice& standardInput)
{
    const Options o;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Quillpost sends one plain-text e-mail, with files attached if you like, through an SMTP server."));
    parser.addOptions(
        {o.help, o.version, o.checkServer, o.to, o.cc, o.bcc, o.subject, o.body, o.bodyFile, o.attach});
    parser.addPositionalArgument(QStringLiteral("mailto-url"),
                                 QStringLiteral("A mailto: link whose fields are filled in."),
                                 QStringLiteral("[mailto:URL]"));
    if (!parser.parse(withFilesAfterAttach(arguments))) {
        // A check of a server is scripted and ends with the codes of its kind.
        const bool checksServer =
            std::any_of(arguments.begin(), arguments.end(), [](const QString& argument) {
                return argument == u"--check-server" || argument.startsWith(u"--check-server=");
            });
        return refused(parser.errorText(), checksServer ? kExitUsage : 2);
    }
    if (parser.isSet(o.help)) {
        return printed(helpText(parser));
    }
    if (parser.isSet(o.version)) {
        return printed(kName + u' ' + QStringLiteral(QP_VERSION) + u'\n');
    }
    if (parser.isSet(o.checkServer)) {
        return serverToCheck(parser, o);
    }
    if (parser.isSet(o.body) && parser.isSet(o.bodyFile)) {
        return refused(QStringLiteral("Give the message with --body or with --body-file, not both."));
    }
    for (const QCommandLineOption* once : {&o.subject, &o.body, &o.bodyFile}) {
        if (parser.values(*once).size() > 1) {
            return refused(QStringLiteral("--%1 is given more than once.").arg(once->names().constLast()));
        }
    }

    CommandLine line;
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        line.text = QStringLiteral("Quillpost takes one mailto: link, not %1 arguments; the window opens "
                                   "without them.\n").arg(positional.size());
    } else if (positional.size() == 1) {
        const MailtoResult mailto = parseMailtoUrl(positional.constFirst());
        if (mailto.error.isEmpty()) {
            line.fields = mailto.fields;
        } else {
            line.text = mailto.error + QStringLiteral(" The window opens empty.\n");
        }
    }

    // Options come after the link: a --to adds a recipient, a --subject or message replaces the link's.
    ComposeFields& f = line.fields;
    f.to += parser.values(o.to);
    f.cc += parser.values(o.cc);
    f.bcc += parser.values(o.bcc);
    if (parser.isSet(o.subject)) {
        f.subject = parser.value(o.subject);
    }
    if (parser.isSet(o.body)) {
        QString body = parser.value(o.body);
        body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        f.body = body;
    }
    if (parser.isSet(o.bodyFile)) {
        QString why;
        const std::optional<QString> body = readBody(parser.value(o.bodyFile), standardInput, &why);
        if (!body) {
            return refused(why);
        }
        f.body = body;
    }
    QString why;
    const std::optional<QStringList> files = attachableFiles(parser.values(o.attach), &why);
    if (!files) {
        return refused(why);
    }
    f.attachments = *files;
    return line;
}
