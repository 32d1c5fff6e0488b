// The private mail server fixture proved with a known-good client, Python's smtplib: both TLS
// services deliver with the test login and refuse without it, the plain service applies the HELO
// rule and relays to the test domain only, Postfix finds its private set-up in order, no password
// shows in anything a process printed, and stopping leaves no process and no listener behind.
#include "support/before_application.h"
#include "support/private_mta.h"
#include "support/process_group.h"
#include "support/run_tool.h"
#include "support/test_paths.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

namespace {

constexpr quint16 kPlainPort = 2525;
constexpr quint16 kStartTlsPort = 587;
constexpr quint16 kImplicitTlsPort = 465;

// One server for the whole program, started before the first test and stopped after the last.
class SharedServer : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The folder's program also runs the other files' cases, which need no server of this one.
        if (!before_application::fileRuns()) {
            why = QStringLiteral("the run is for another file's cases");
            return;
        }
        PrivateMtaOptions options;
        options.plainPort = kPlainPort;
        options.startTlsPort = kStartTlsPort;
        options.implicitTlsPort = kImplicitTlsPort;
        options.rejectBareHelo = true;
        QElapsedTimer timer;
        timer.start();
        server = PrivateMta::start(options, &why);
        std::cout << "Shared server: " << (server ? "started" : "not started") << " in " << timer.elapsed()
                  << " ms" << std::endl;
    }
    void TearDown() override { server.reset(); }

    std::unique_ptr<PrivateMta> server;
    QString why;
};

SharedServer* const shared = static_cast<SharedServer*>(::testing::AddGlobalTestEnvironment(new SharedServer));

enum class Login { None, Right, Wrong };

struct Reply
{
    QString step;
    int code = -1;
    QString text;
};

// Everything the client printed in this program, for the password check.
QByteArray clientOutput;

QByteArray randomSecret()
{
    return QByteArray::number(QRandomGenerator::system()->generate64(), 36)
        + QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

const QByteArray& wrongPassword()
{
    static const QByteArray secret = randomSecret();
    return secret;
}

Reply submit(PrivateMta& server, const char* security, quint16 port, const QString& helo, const QString& to,
             Login login)
{
    QStringList arguments = {test_paths::source("/tests/support/smtp_submit.py"), server.address(),
                             QString::number(port), QString::fromLatin1(security), helo, u"alice@example.org"_qs, to,
                             u"--cafile"_qs, server.caCertificate()};
    if (QByteArray(security) != "plain") {
        arguments.append(u"--ehlo"_qs);
    }
    QByteArray input;
    if (login != Login::None) {
        arguments += {u"--user"_qs, server.user()};
        input = (login == Login::Right ? server.password() : wrongPassword()) + '\n';
    }
    const ToolRun run = runTool(u"/usr/bin/python3"_qs, arguments, input, 60000);
    clientOutput += run.output;
    const QJsonObject reply = QJsonDocument::fromJson(run.output).object();
    return {reply.value(u"step"_qs).toString(u"no reply: "_qs + QString::fromUtf8(run.output)),
            reply.value(u"code"_qs).toInt(-1), reply.value(u"text"_qs).toString()};
}

mode_t fileMode(const QString& path, mode_t mask = 07777)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & mask : 0;
}

bool listens(const QString& address, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(address, port);
    const bool up = probe.waitForConnected(2000);
    probe.abort();
    return up;
}

class PrivateMtaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!shared->server) {
            GTEST_SKIP() << shared->why.toStdString();
        }
    }
    PrivateMta& server() { return *shared->server; }
};

struct Case
{
    const char* name;
    const char* security; // plain, starttls or tls
    quint16 port;
    const char* helo;
    Login login;
    const char* to;
    const char* step; // where the dialogue ended
    int code;
    const char* protocol; // delivered: how Postfix's Received header names the way it came
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Submission : public PrivateMtaTest, public ::testing::WithParamInterface<Case>
{
};

TEST_P(Submission, EndsAsTheServiceRequires)
{
    const Case& c = GetParam();
    const int before = server().messageCount();

    const Reply reply = submit(server(), c.security, c.port, QString::fromLatin1(c.helo), QString::fromLatin1(c.to), c.login);
    EXPECT_EQ(reply.step.toStdString(), c.step) << reply.text.toStdString();
    EXPECT_EQ(reply.code, c.code) << reply.text.toStdString();

    if (c.protocol == nullptr) {
        EXPECT_EQ(server().messageCount(), before);
        return;
    }
    ASSERT_TRUE(server().waitForMessages(before + 1));
    const QByteArray message = server().message(before + 1);
    EXPECT_TRUE(message.contains(("Subject: Test " + reply.text).toUtf8())) << message.toStdString();
    EXPECT_TRUE(message.contains(QByteArray(" with ") + c.protocol + " id ")) << message.toStdString();
    EXPECT_EQ(server().envelopeRecipient(before + 1).toStdString(), c.to);
}

// 554 is Postfix's answer to a recipient that the relay rules refuse; 530 that TLS must come first.
const Case kCases[] = {
    {"StartTlsWithLogin", "starttls", kStartTlsPort, "[127.0.0.1]", Login::Right, "bob@example.test", "done", 250, "ESMTPSA"},
    {"ImplicitTlsWithLogin", "tls", kImplicitTlsPort, "client.example.org", Login::Right, "bob@example.test", "done", 250, "ESMTPSA"},
    {"LoginRelaysAnywhereIntoTheMaildir", "tls", kImplicitTlsPort, "[127.0.0.1]", Login::Right, "carol@example.net", "done", 250, "ESMTPSA"},
    {"StartTlsWrongPassword", "starttls", kStartTlsPort, "[127.0.0.1]", Login::Wrong, "bob@example.test", "auth", 535, nullptr},
    {"ImplicitTlsWrongPassword", "tls", kImplicitTlsPort, "[127.0.0.1]", Login::Wrong, "bob@example.test", "auth", 535, nullptr},
    {"StartTlsWithoutLogin", "starttls", kStartTlsPort, "[127.0.0.1]", Login::None, "bob@example.test", "rcpt", 554, nullptr},
    {"ImplicitTlsWithoutLogin", "tls", kImplicitTlsPort, "[127.0.0.1]", Login::None, "bob@example.test", "rcpt", 554, nullptr},
    {"ClearOnStartTlsPort", "plain", kStartTlsPort, "[127.0.0.1]", Login::None, "bob@example.test", "mail", 530, nullptr},
    // No AUTH is offered in clear, so the client never sends the password.
    {"ClearOnStartTlsPortOffersNoLogin", "plain", kStartTlsPort, "[127.0.0.1]", Login::Right, "bob@example.test", "auth", 0, nullptr},
    {"PlainBareHelo", "plain", kPlainPort, "bob", Login::None, "bob@example.test", "helo", 504, nullptr},
    {"PlainAddressLiteral", "plain", kPlainPort, "[127.0.0.70]", Login::None, "bob@example.test", "done", 250, "SMTP"},
    {"PlainRelaysNowhereElse", "plain", kPlainPort, "[127.0.0.70]", Login::None, "bob@example.net", "rcpt", 554, nullptr},
    {"PlainOffersNoLogin", "plain", kPlainPort, "[127.0.0.70]", Login::Right, "bob@example.test", "auth", 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(PrivateMta, Submission, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrivateMtaTest, PostfixFindsItsPrivateSetUpInOrder)
{
    // "postfix check" looks at every owner and mode of the private queue and data folders.
    const ToolRun check = runTool(u"/usr/sbin/postfix"_qs, {u"-c"_qs, server().configDirectory(), u"check"_qs});
    EXPECT_TRUE(check.ok) << check.output.toStdString();
    // What the start-up and the check found is logged by these two; the services' own warnings
    // (a failed login) are no complaint about the set-up.
    for (const QByteArray& line : server().log().split('\n')) {
        const bool checker = line.contains("postfix/postfix-script[") || line.contains("postfix/postsuper[");
        const bool complaint = line.contains("warning:") || line.contains("fatal:") || line.contains("error:");
        EXPECT_FALSE(checker && complaint) << line.toStdString();
    }
}

TEST_F(PrivateMtaTest, NoOutputOrFileShowsThePassword)
{
    ASSERT_EQ(submit(server(), "starttls", kStartTlsPort, u"[127.0.0.1]"_qs, u"bob@example.test"_qs, Login::Right).step, u"done"_qs);
    ASSERT_EQ(submit(server(), "tls", kImplicitTlsPort, u"[127.0.0.1]"_qs, u"bob@example.test"_qs, Login::Wrong).step, u"auth"_qs);
    const QByteArray password = server().password();
    ASSERT_GE(password.size(), 24);
    const QByteArray printed = clientOutput + server().log();
    EXPECT_FALSE(printed.contains(password)) << "the password shows in a process's output";
    EXPECT_FALSE(printed.contains(wrongPassword())) << "the wrong password shows in a process's output";

    EXPECT_EQ(fileMode(server().passwordFile()), 0600);
    QDirIterator files(server().folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        // Sockets and FIFOs hold nothing, and opening a FIFO would wait for a writer.
        if (path == server().passwordFile() || fileMode(path, S_IFMT) != S_IFREG || !file.open(QIODevice::ReadOnly)) {
            continue;
        }
        EXPECT_FALSE(file.readAll().contains(password)) << path.toStdString() << " holds the password in clear";
    }
}

TEST(PrivateMtaLifetime, StartsQuicklyAndLeavesNothingBehind)
{
    PrivateMtaOptions options;
    options.plainPort = 2526;
    options.startTlsPort = 2587;
    options.implicitTlsPort = 2465;
    QElapsedTimer timer;
    timer.start();
    QString why;
    auto server = PrivateMta::start(options, &why);
    const qint64 startMs = timer.elapsed();
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    const QList<qint64> groups = server->processGroups();
    ASSERT_EQ(groups.size(), 2); // Postfix's master and Dovecot
    for (const quint16 port : {options.plainPort, options.startTlsPort, options.implicitTlsPort}) {
        EXPECT_TRUE(listens(options.address, port)) << port;
    }

    timer.restart();
    server.reset();
    const qint64 stopMs = timer.elapsed();
    std::cout << "Start took " << startMs << " ms, stop " << stopMs << " ms" << std::endl;
    RecordProperty("start_ms", int(startMs));
    RecordProperty("stop_ms", int(stopMs));

    for (const qint64 group : groups) {
        EXPECT_FALSE(processGroup::isAlive(group)) << "process group " << group << " still runs";
    }
    for (const quint16 port : {options.plainPort, options.startTlsPort, options.implicitTlsPort}) {
        EXPECT_FALSE(listens(options.address, port)) << port;
    }
}

} // namespace
