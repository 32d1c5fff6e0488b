// The send session's own table: how each ending of a send is told. Each row has a scripted server
// per connection (or none), a keyring stand-in with or without the login's password, the person's
// answers given in advance, and what the real SendSession says: its status lines, the questions it
// asks, the words of its boxes, and its last phase.
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "support/held_port.h"
#include "support/loopback_addresses.h"
#include "support/memory_keyring.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/session_recorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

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
    Endings, SessionTable,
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

} // namespace
