// The send session's own table: how each ending of a send is told. Each row has a scripted server
// per connection (or none), a keyring stand-in with or without the login's password, the person's
// answers given in advance, and what the real SendSession says: its status lines, the questions it
// asks, the words of its boxes, and its last phase. Then the words of the sends the client ends by
// itself, and of a file that cannot be read, refused before anything is connected.
#include "common/TextRules.h"
#include "platform/notification_windows.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "support/held_port.h"
#include "support/loopback_addresses.h"
#include "support/memory_keyring.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/session_recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Phase = SendSession::Phase;

const QString kServer = loopback::withPort(loopback::kSessionTable);
const QString kUser = u"alice@example.org"_qs;
// The port held on kSessionTableHeld: a connection there is refused.
const char* const kRefused = "<refused>";
// A name under .invalid never resolves, and no query for it leaves the machine.
const char* const kNoAddress = "nowhere.invalid";

const QString kConnecting = u"Status : Connecting to "_qs + kServer;
const QStringList kUpToLogin = {kConnecting, SendWords::kConnected, u"Status : Sending your name"_qs,
                                u"Status : Logging in"_qs};
const QStringList kAfterLogin = {u"Status : Sending your e-mail address"_qs,
                                 u"Status : Sending recipient e-mail address : "_qs,
                                 u"Status : Sending subject"_qs,
                                 u"Status : Sending message"_qs,
                                 u"Status : Quitting"_qs,
                                 SendWords::kSent};

const QList<QByteArray> kLoginRefused = {"S220 ready\r\n", "C", "S250-table.test\r\n250 AUTH PLAIN\r\n", "C",
                                         "S535 5.7.8 bad credentials\r\n"};
const QList<QByteArray> kLoginTaken = {"S220 ready\r\n",
                                       "C",
                                       "S250-table.test\r\n250 AUTH PLAIN\r\n",
                                       "C",
                                       "S235 ok\r\n",
                                       "C",
                                       "S250 ok\r\n",
                                       "C",
                                       "S250 ok\r\n",
                                       "C",
                                       "S354 go on\r\n",
                                       "D",
                                       "S250 queued\r\n",
                                       "C",
                                       "S221 bye\r\n"};

struct Row
{
    const char* name;
    // kRefused, kNoAddress, or empty: the scripted servers below on kSessionTable.
    const char* server;
    // One script per connection, in order.
    QList<QList<QByteArray>> scripts;
    // A login, and whether the keyring holds a password for it (a wrong one).
    bool login = false;
    bool keyringHolds = false;
    // The person's answers.
    QStringList typed;
    bool enterPasswordAgain = false;
    // Stop is pressed as soon as the send has begun, in this phase.
    std::optional<Phase> stopIn;

    // What the session said.
    QStringList statusLines;
    QStringList passwordQuestions;
    QStringList boxes;
    QList<Phase> phases;
};

class SessionTable : public ::testing::TestWithParam<Row>
{
};

TEST_P(SessionTable, TellsEachEnding)
{
    const Row& row = GetParam();
    const HeldPort held(loopback::kSessionTableHeld);
    ASSERT_NE(held.port(), 0);
    const QString server = row.server == nullptr ? kServer
        : QByteArray(row.server) == kRefused     ? held.server()
                                                 : QString::fromLatin1(row.server);

    // One scripted server per connection: the next listens once the one before has had its say.
    qsizetype nextScript = 0;
    std::unique_ptr<ScriptedSmtpServer> scripted;
    const auto listenNext = [&] {
        if (nextScript >= row.scripts.size()) {
            return;
        }
        scripted = std::make_unique<ScriptedSmtpServer>(row.scripts.at(nextScript++));
        ASSERT_TRUE(scripted->listen(QString::fromLatin1(loopback::kSessionTable)));
    };
    listenNext();

    auto keyringOwned = std::make_unique<MemoryKeyring>();
    MemoryKeyring& keyring = *keyringOwned;
    SessionRecorder host(std::move(keyringOwned));
    host.security = SendRequest::Security::None;
    if (row.login) {
        host.user = kUser;
    }
    if (row.keyringHolds) {
        bool stored = false;
        keyring.store(Credentials::keyFor(kUser, server), SecretBytes::fromText(u"wrong-password-1"_qs),
                      [&](Keyring::Answer) { stored = true; });
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return stored; }));
    }
    if (row.stopIn == Phase::FindingPassword) {
        keyring.setAnswerDelay(std::chrono::seconds(10));
    }
    host.typedPasswords = row.typed;
    host.enterPasswordAfterRefusal = row.enterPasswordAgain;
    QObject::connect(&host.session(), &SendSession::phaseChanged, [&](Phase phase) {
        if (phase == Phase::AskingPassword && nextScript > 0) {
            listenNext();
        }
    });

    host.send(server);
    if (row.stopIn) {
        ASSERT_EQ(host.session().phase(), *row.stopIn);
        host.stop();
    }
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 20000)) << host.status.toStdString();
    SessionRecorder::waitFor([] { return false; }, 100);

    QStringList statusLines = row.statusLines;
    statusLines.replaceInStrings(u"<held>"_qs, held.server());
    EXPECT_EQ(host.statusLines, statusLines);
    EXPECT_EQ(host.passwordQuestions, row.passwordQuestions);
    EXPECT_EQ(host.boxes, SessionRecorder::withLog(row.boxes));
    EXPECT_EQ(host.phases, row.phases);
    EXPECT_EQ(host.session().phase(), Phase::Ready);
    // Each question after a refusal is asked with its own words and action.
    for (const SendSession::Question& question : host.questions) {
        EXPECT_EQ(question.action, SendWords::kEnterPassword);
        EXPECT_EQ(question.kind, SendSession::Question::Kind::EnterPassword);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Session, SessionTable,
    ::testing::Values(
        Row{"no_address",
            kNoAddress,
            {},
            false,
            false,
            {},
            false,
            std::nullopt,
            {u"Status : Connecting to nowhere.invalid"_qs, u"Status : Cannot resolve nowhere.invalid"_qs},
            {},
            {},
            {Phase::Sending, Phase::Ready}},
        Row{"no_connection",
            kRefused,
            {},
            false,
            false,
            {},
            false,
            std::nullopt,
            {u"Status : Connecting to <held>"_qs,
             u"Status : Cannot connect to <held> (Connection refused)"_qs},
            {},
            {},
            {Phase::Sending, Phase::Ready}},
        Row{"closed",
            nullptr,
            {{"S220 ready\r\n", "C", "X"}},
            false,
            false,
            {},
            false,
            std::nullopt,
            {kConnecting, SendWords::kConnected, u"Status : Sending your name"_qs,
             u"Status : Connection Closed"_qs},
            {},
            {},
            {Phase::Sending, Phase::Ready}},
        Row{"refused_login_then_enter_password_then_sent",
            nullptr,
            {kLoginRefused, kLoginTaken},
            true,
            true,
            {u"right-password-2"_qs},
            true,
            std::nullopt,
            QStringList{SendWords::kReadingKeyring} + kUpToLogin + QStringList{SendWords::kAskingPassword}
                + kUpToLogin + kAfterLogin,
            {kUser + u'|' + kServer + u"|0|0"_qs},
            {u"SMTP Error|The server refused the user name or password.\n\n535 5.7.8 bad credentials\r\n"_qs},
            {Phase::ConfirmingClearLogin, Phase::FindingPassword, Phase::Sending, Phase::Stopping,
             Phase::AskingPassword, Phase::Sending, Phase::Ready}},
        Row{"stop_while_finding_the_password",
            nullptr,
            {},
            true,
            false,
            {},
            false,
            Phase::FindingPassword,
            {SendWords::kReadingKeyring, SendWords::kReady},
            {},
            {},
            {Phase::ConfirmingClearLogin, Phase::FindingPassword, Phase::Ready}},
        Row{"stop_while_connecting",
            nullptr,
            {{"C"}},
            false,
            false,
            {},
            false,
            Phase::Sending,
            {kConnecting, SendWords::kReady},
            {},
            {},
            {Phase::Sending, Phase::Ready}}),
    RowName());

// Names under .invalid never resolve, and no query for one leaves the machine.
const QString kUnresolvable = u"nowhere.invalid"_qs;
const QString kReady = SendWords::kReady;

// However a send ended, nothing of its connection is left (the socket closed, its notification
// window gone) and no secret of its login is held until the next send.
void expectNothingLeft(const SmtpClient& client)
{
    EXPECT_FALSE(win32::NotificationWindows::instance().isLive(client.socketWindow()));
    EXPECT_EQ(win32::getsockname(client.socketHandle(), nullptr, nullptr), win32::SOCKET_ERROR);
    EXPECT_EQ(win32::WSAGetLastError(), ENOTSOCK) << "socket " << client.socketHandle() << " is still open";
    EXPECT_FALSE(client.holdsSecrets());
}

// A send the client ends by itself (no address, no connection, the server gone): the window is
// ready again at once, its fields unlocked, the connection and the password gone, and the status
// line keeps the reason until the next send.
struct Ending
{
    const char* name;
    // Empty: a port the test holds without listening on an address of its own, refused whatever
    // else runs on the machine.
    QString server;
    // The reason that the status line keeps; the server as typed follows "Connecting to " first.
    QString reason;
};

class Endings : public ::testing::TestWithParam<Ending>
{
};

TEST_P(Endings, LeaveTheWindowReadyWithTheReason)
{
    const Ending& row = GetParam();
    const HeldPort held(loopback::kSmtpRefused);
    ASSERT_NE(held.port(), 0);
    const QString server = row.server.isEmpty() ? held.server() : row.server;
    const QStringList statusLines = {u"Status : Connecting to "_qs + server, row.reason.arg(server)};
    SessionRecorder host;
    // A login with its password at hand: the ending has a secret to wipe.
    host.user = u"ann"_qs;
    host.password = u"pass word"_qs;
    host.send(server);
    // The answer of a lookup comes from its thread, through the event loop.
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.statusLines.size() >= statusLines.size(); }));
    SessionRecorder::waitFor([] { return false; }, 100);
    EXPECT_EQ(host.statusLines, statusLines);
    EXPECT_TRUE(host.isReady());
    // The send left Ready once and came back once.
    EXPECT_EQ(host.phases.count(SendSession::Phase::Ready), 1);
    EXPECT_EQ(host.phases.constLast(), SendSession::Phase::Ready);
    EXPECT_EQ(host.status, statusLines.constLast());
    EXPECT_TRUE(host.boxes.isEmpty());
    expectNothingLeft(host.client());
    // Ready again: a new send starts, and Stop ends it.
    host.send();
    EXPECT_EQ(host.status, u"Status : Connecting to "_qs + TextRules::trimmed(server));
    host.stop();
    EXPECT_EQ(host.status, kReady);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, Endings,
    ::testing::Values(Ending{"refused connect names the reason", QString(),
                             u"Status : Cannot connect to %1 (Connection refused)"_qs},
                      Ending{"unresolvable name says so", kUnresolvable, u"Status : Cannot resolve %1"_qs}),
    RowName());


QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// A file that cannot be read when Send is pressed: a box names it, and nothing is connected.
TEST(AttachmentRefusal, UnreadableFileNamedBeforeConnecting)
{
    QTemporaryDir dir;
    const QString good = writeFile(dir, u"good.txt"_qs, "fine");
    const QString gone = dir.filePath(u"gone.txt"_qs);
    const QString folder = dir.filePath(u"folder"_qs);
    QDir().mkpath(folder);
    // A pipe chosen as a file: opening it would wait for a writer, and it is named for what it is.
    const QString pipe = dir.filePath(u"pipe"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case
    {
        QString path;
        QString box;
    };
    std::vector<Case> cases = {
        {gone, u"The file "_qs + gone + u" is not there any more. Nothing was sent."_qs},
        {folder, folder + u" is a folder or a device, not a file. Nothing was sent."_qs},
        {pipe, pipe + u" is a pipe, not a file. Nothing was sent."_qs},
    };
    // Root reads every file whatever its mode: that case needs an ordinary user.
    if (::geteuid() != 0) {
        const QString locked = writeFile(dir, u"locked.txt"_qs, "secret");
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        cases.push_back({locked, u"The file "_qs + locked + u" cannot be read (no permission?). Nothing was sent."_qs});
    }
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250 hi\r\n"});
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kAttachRefused)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        SessionRecorder host;
        host.session().setAttachments({good, c.path});
        host.send(loopback::withPort(loopback::kAttachRefused));
        EXPECT_TRUE(host.isReady());
        EXPECT_EQ(host.boxes, QStringList{u"Quillpost|"_qs + c.box});
        // The list stays for the next try.
        EXPECT_EQ(host.session().attachments(), (QStringList{good, c.path}));
    }
    QTest::qWait(100);
    EXPECT_FALSE(server.hadClient());
}

} // namespace
