#include "smtp_servers.h"

#include "loopback_addresses.h"
#include "test_ca.h"
#include "session_recorder.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>

#include <unistd.h>

#include <csignal>

#include <sys/prctl.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, where aiosmtpd is installed
const QString kSmtpSink = QStringLiteral("/usr/sbin/smtp-sink");

QString script()
{
    return test_paths::source("/tests/support/smtp_sink.py");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SmtpServerProcess::SmtpServerProcess(Kind kind, const QString& address, quint16 port)
    : m_kind(kind)
    , m_address(address)
    , m_port(port)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes or is killed on its time limit takes its server with it, so the
    // next run finds the address free.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

SmtpServerProcess::~SmtpServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString SmtpServerProcess::name(Kind kind)
{
    return kind == Kind::Aiosmtpd ? QStringLiteral("aiosmtpd") : QStringLiteral("smtp-sink");
}

QString SmtpServerProcess::unavailable(Kind kind)
{
    const QString program = kind == Kind::Aiosmtpd ? kPython : kSmtpSink;
    if (!QFile::exists(program)) {
        return program + QStringLiteral(" is missing (scripts/setup.sh installs it)");
    }
    if (kind == Kind::Aiosmtpd
        && QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) != 0) {
        return QStringLiteral("python3-aiosmtpd is missing (scripts/setup.sh installs it)");
    }
    return QString();
}

std::unique_ptr<SmtpServerProcess> SmtpServerProcess::start(Kind kind, const QString& address,
                                                            quint16 port, QString* why)
{
    return start(kind, address, port, Options(), why);
}

std::unique_ptr<SmtpServerProcess> SmtpServerProcess::start(Kind kind, const QString& address, quint16 port,
                                                            const Options& options, QString* why)
{
    const bool root = ::geteuid() == 0;
    if (port < 1024 && !root) {
        *why = QStringLiteral("listening on port %1 needs root").arg(port);
        return nullptr;
    }
    const QString program = kind == Kind::Aiosmtpd ? kPython : kSmtpSink;
    if (!QFile::exists(program)) {
        *why = program + QStringLiteral(" is missing (scripts/setup.sh installs it)");
        return nullptr;
    }
    if (kind == Kind::SmtpSink
        && (options.tls != Options::Tls::None || !options.user.isEmpty() || options.smtpUtf8
            || !options.refusedRecipients.isEmpty())) {
        *why = QStringLiteral("smtp-sink serves only in clear, without a login, SMTPUTF8 or refusals");
        return nullptr;
    }
    std::unique_ptr<SmtpServerProcess> server(new SmtpServerProcess(kind, address, port));
    const QString folder = server->m_folder.path();
    const QString portText = QString::number(port);
    if (kind == Kind::Aiosmtpd) {
        QString problem;
        const QStringList extra = server->aiosmtpdArguments(options, &problem);
        if (!problem.isEmpty()) {
            *why = problem;
            return nullptr;
        }
        const QStringList arguments{script(), QStringLiteral("serve"), address, portText, folder};
        server->m_process.start(kPython, arguments + extra);
    } else {
        QStringList arguments;
        if (root) {
            // smtp-sink gives up root for the postfix user, which must be able to write the dumps.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::WriteOther | QFileDevice::ExeOther
                                              | QFileDevice::ReadOther);
            arguments << QStringLiteral("-u") << QStringLiteral("postfix");
        }
        arguments << QStringLiteral("-d") << folder + QStringLiteral("/dump.")
                  << address + u':' + portText << QStringLiteral("10");
        server->m_process.start(kSmtpSink, arguments);
    }
    const bool listening = server->waitUntilListening(15000);
    // The server read its login before it said it was ready; the password need not stay on disk.
    QFile::remove(server->loginFile());
    if (!listening) {
        *why = name(kind) + QStringLiteral(" did not start listening on ") + address + u':' + portText;
        return nullptr;
    }
    return server;
}

QString SmtpServerProcess::loginFile() const
{
    return m_folder.path() + QStringLiteral("/login");
}

QStringList SmtpServerProcess::aiosmtpdArguments(const Options& options, QString* why) const
{
    QStringList arguments;
    if (options.tls != Options::Tls::None) {
        if (options.certificateFile.isEmpty() || options.keyFile.isEmpty()) {
            *why = QStringLiteral("TLS needs a certificate and its key");
            return {};
        }
        arguments << QStringLiteral("--tls")
                  << (options.tls == Options::Tls::StartTls ? QStringLiteral("starttls") : QStringLiteral("implicit"))
                  << QStringLiteral("--cert") << options.certificateFile << QStringLiteral("--key") << options.keyFile;
    }
    if (!options.user.isEmpty()) {
        if (options.user.contains(u'\n') || options.password.contains(u'\n')) {
            *why = QStringLiteral("the login file holds one line each for the user and the password");
            return {};
        }
        // Created unreadable to anyone else before the password is written into it.
        QFile file(loginFile());
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || file.write(options.user.toUtf8() + '\n' + options.password.toUtf8() + '\n') < 0) {
            *why = QStringLiteral("cannot write the login file for aiosmtpd");
            return {};
        }
        arguments << QStringLiteral("--login") << file.fileName();
        if (options.passwordIsToken) {
            arguments << QStringLiteral("--token");
            if (!options.introspectionUrl.isEmpty()) {
                arguments << QStringLiteral("--introspect") << options.introspectionUrl
                          << QStringLiteral("--introspect-ca") << options.introspectionCa;
            }
        }
        for (const QString& mechanism : options.excludedMechanisms) {
            arguments << QStringLiteral("--exclude-auth") << mechanism;
        }
    }
    if (options.smtpUtf8) {
        arguments << QStringLiteral("--smtputf8");
    }
    for (const QString& address : options.refusedRecipients) {
        arguments << QStringLiteral("--refuse") << address;
    }
    return arguments;
}

bool SmtpServerProcess::waitUntilListening(int timeoutMs)
{
    if (!m_process.waitForStarted(5000)) {
        return false;
    }
    if (m_kind == Kind::Aiosmtpd) {
        return SessionRecorder::waitFor(
                   [this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                   timeoutMs)
            && m_process.readLine().trimmed() == "ready";
    }
    return SessionRecorder::waitFor(
        [this] {
            QTcpSocket probe;
            probe.connectToHost(m_address, m_port);
            const bool up = probe.waitForConnected(200);
            probe.abort();
            return up || m_process.state() != QProcess::Running;
        },
        timeoutMs)
        && m_process.state() == QProcess::Running;
}

int SmtpServerProcess::savedCount() const
{
    const QDir dir(m_folder.path());
    if (m_kind == Kind::Aiosmtpd) {
        return int(dir.entryList({QStringLiteral("*.json")}, QDir::Files).size());
    }
    return int(dir.entryList({QStringLiteral("dump.*")}, QDir::Files).size());
}

bool SmtpServerProcess::waitForMessages(int count, int timeoutMs) const
{
    return SessionRecorder::waitFor([&] { return savedCount() >= count; }, timeoutMs);
}

QString SmtpServerProcess::decoded(int n) const
{
    const QString base = m_folder.path() + u'/' + QString::number(n);
    if (m_kind == Kind::SmtpSink && !QFile::exists(base + QStringLiteral(".json"))) {
        // smtp-sink names its dumps by time and a random number; their order is by time.
        const QStringList dumps = QDir(m_folder.path()).entryList({QStringLiteral("dump.*")}, QDir::Files, QDir::Time | QDir::Reversed);
        if (n > dumps.size()) {
            return base;
        }
        QProcess::execute(kPython, {script(), QStringLiteral("decode"), m_folder.path() + u'/' + dumps.at(n - 1), base});
    }
    return base;
}

QJsonObject SmtpServerProcess::info(int n) const
{
    return QJsonDocument::fromJson(readFile(decoded(n) + QStringLiteral(".json"))).object();
}

QByteArray SmtpServerProcess::body(int n) const
{
    return readFile(decoded(n) + QStringLiteral(".body"));
}

QByteArray SmtpServerProcess::raw(int n) const
{
    return m_kind == Kind::Aiosmtpd ? readFile(m_folder.path() + u'/' + QString::number(n) + u".raw"_qs)
                                    : QByteArray();
}

SmtpServerProcess::Options tlsOptions(const TestCa& ca, SmtpServerProcess::Options::Tls mode)
{
    SmtpServerProcess::Options options;
    options.tls = mode;
    options.certificateFile = ca.certificateFile(TestCa::Certificate::Good);
    options.keyFile = ca.keyFile(TestCa::Certificate::Good);
    return options;
}

LoginServer startLoginServer(const char* address, const QString& user, const QString& password,
                             const std::function<void(SmtpServerProcess::Options&)>& adjust)
{
    LoginServer login;
    login.skip = SmtpServerProcess::unavailable(SmtpServerProcess::Kind::Aiosmtpd);
    if (!login.skip.isEmpty()) {
        return login;
    }
    login.ca = TestCa::shared(&login.why);
    if (login.ca == nullptr) {
        return login;
    }
    SmtpServerProcess::Options options = tlsOptions(*login.ca, SmtpServerProcess::Options::Tls::Implicit);
    options.user = user;
    options.password = password;
    if (adjust) {
        adjust(options);
    }
    login.server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, QString::fromLatin1(address),
                                            loopback::kPort, options, &login.why);
    return login;
}
