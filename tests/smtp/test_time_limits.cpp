// How long the client waits: for a connect before it tries the next address, and for each reply
// of the server. Servers and routes that go silent are played by scripts and by connects that are
// never made; the limits are fractions of a second.
#include "support/loopback_addresses.h"
#include "support/recording_api.h"
#include "support/scripted_smtp_server.h"
#include "support/slow_reader_server.h"
#include "support/session_recorder.h"
#include "support/text_printer.h"

#include "send/SendWords.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const QString kAddress = QString::fromLatin1(loopback::kTimeLimits);
const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

QList<QByteArray> wholeDialogue()
{
    return {"S220 ready\r\n", "C", "S250 hi\r\n",     "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
            "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"};
}

// The first connect is never made, as over a route that drops everything: only the time limit ends
// it, and the next address is tried.
TEST(ConnectLimits, AnAddressThatNeverAnswersGivesWayToTheNext)
{
    ScriptedSmtpServer server(wholeDialogue());
    ASSERT_TRUE(server.listen(kAddress));
    SessionRecorder host;
    host.limits.set(SmtpWait::Connect, 200ms);
    RecordingApi api;
    api.answerLookups({u"2001:db8::25"_qs, kAddress});
    int connects = 0;
    api.onConnect = [&](win32::SOCKET s, const win32::sockaddr* name, int length) {
        return ++connects == 1 ? win32::SOCKET_ERROR : win32::realApi().connect(s, name, length);
    };
    host.send(u"mail.example:2525"_qs);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); })) << host.status.toStdString();
    EXPECT_EQ(host.status, kSent);
    EXPECT_EQ(host.statusLines.mid(0, 2),
              (QStringList{u"Status : Connecting to mail.example:2525"_qs, u"Status : Connected"_qs}));
    EXPECT_EQ(connects, 2);
}

TEST(ConnectLimits, TheLastAddressThatNeverAnswersEndsTheTries)
{
    SessionRecorder host;
    host.limits.set(SmtpWait::Connect, 100ms);
    host.limits.set(SmtpWait::LastConnect, 200ms);
    RecordingApi api;
    api.answerLookups({u"2001:db8::25"_qs, u"192.0.2.25"_qs});
    api.onConnect = [](win32::SOCKET, const win32::sockaddr*, int) { return win32::SOCKET_ERROR; };
    host.send(u"mail.example"_qs);
    const QString timedOut = u"Status : Cannot connect to mail.example (Connection timed out)"_qs;
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.status == timedOut; })) << host.status.toStdString();
    EXPECT_EQ(api.only({u"connect"_qs}).size(), 2);
    // As after a refused connect, the window is ready again with the reason on its line.
    EXPECT_TRUE(host.isReady());
    EXPECT_EQ(host.status, timedOut);
}

// The process's open sockets: the client's must be gone once a send has ended.
int openSockets()
{
    int count = 0;
    const QDir descriptors(u"/proc/self/fd"_qs);
    for (const QString& name :
         descriptors.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        count += QFileInfo(descriptors.filePath(name)).symLinkTarget().contains(u"socket:"_qs) ? 1 : 0;
    }
    return count;
}

QString box(const QString& step)
{
    return u"SMTP Error|SMTP Error : no reply from the server within 0.2 seconds ("_qs + step + u')';
}

struct Silence
{
    const char* name;
    QList<QByteArray> script;
    SmtpWait wait;
    QString box; // empty: the send ends as sent
    bool login = false;
    bool twoRecipients = false;
};

void PrintTo(const Silence& row, std::ostream* out)
{
    *out << row.name;
}

class ReplyLimits : public ::testing::TestWithParam<Silence>
{
};

// The server goes silent at a step; only that step's limit is short. Each ends with the box and the
// window ready again, or, once the message has its 250, as sent; no socket is left open.
TEST_P(ReplyLimits, SilenceEndsTheSendAtItsStep)
{
    const Silence& row = GetParam();
    const int socketsBefore = openSockets();
    SessionRecorder host;
    host.limits.set(row.wait, 200ms);
    if (row.twoRecipients) {
        host.to = u"bob@example.net, carol@example.net"_qs;
    }
    if (row.login) {
        // In clear, so that the script can speak the login without TLS.
        host.security = SendRequest::Security::None;
        host.user = u"alice"_qs;
        host.password = u"not-a-real-password"_qs;
    }
    {
        ScriptedSmtpServer server(row.script);
        ASSERT_TRUE(server.listen(kAddress));
        host.send(loopback::withPort(loopback::kTimeLimits));
        ASSERT_GT(openSockets(), socketsBefore + 1); // the count sees the client's socket
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); })) << host.status.toStdString();
    }
    if (row.box.isEmpty()) {
        EXPECT_EQ(host.status, kSent);
        EXPECT_EQ(host.boxes, QStringList());
    } else {
        EXPECT_EQ(host.boxes, QStringList{SessionRecorder::withLog(row.box)});
        EXPECT_EQ(host.status, u"Status : Ready to e-mail"_qs);
    }
    EXPECT_EQ(host.phases.constLast(), SendSession::Phase::Ready); // the fields are open again, as they were typed
    EXPECT_EQ(host.outcomes.size(), 1);
    EXPECT_EQ(openSockets(), socketsBefore);
}

const QList<QByteArray> kUpToMail = {"S220 ready\r\n", "C", "S250 hi\r\n", "C"};
const QList<QByteArray> kUpToData = kUpToMail + QList<QByteArray>{"S250 ok\r\n", "C", "S250 ok\r\n", "C"};
const QList<QByteArray> kUpToDot = kUpToData + QList<QByteArray>{"S354 go on\r\n", "D"};
const QList<QByteArray> kUpToQuit = kUpToDot + QList<QByteArray>{"S250 queued\r\n", "C"};
const QList<QByteArray> kUpToAuth = {"S220 ready\r\n", "C", "S250-hi\r\n250 AUTH LOGIN\r\n", "C"};
// Of two recipients the second is refused: RSET follows, then QUIT.
const QList<QByteArray> kUpToReset
    = kUpToMail + QList<QByteArray>{"S250 ok\r\n", "C", "S250 ok\r\n", "C", "S550 no such user\r\n", "C"};
const QString kRefused = u"SMTP Error|The server refused these recipients, so the e-mail was sent to no one:\n"
                         u"carol@example.net: 550 no such user"_qs;

INSTANTIATE_TEST_SUITE_P(
    TimeLimits, ReplyLimits,
    ::testing::Values(Silence{"silent_before_the_greeting", {}, SmtpWait::Greeting, box(u"the greeting"_qs)},
                      Silence{"silent_after_AUTH", kUpToAuth, SmtpWait::Auth, box(u"AUTH"_qs), true},
                      // Each line of the login has the whole limit: the first answer restarts it.
                      Silence{"silent_after_the_user_name",
                              kUpToAuth + QList<QByteArray>{"S334 VXNlcm5hbWU6\r\n", "C"}, SmtpWait::Auth,
                              box(u"AUTH"_qs), true},
                      Silence{"silent_after_MAIL", kUpToMail, SmtpWait::MailFrom, box(u"MAIL FROM"_qs)},
                      // The refusals are the outcome, whatever RSET and QUIT meet.
                      Silence{"silent_after_RSET", kUpToReset, SmtpWait::RcptTo, kRefused, false, true},
                      Silence{"silent_after_QUIT_that_follows_RSET",
                              kUpToReset + QList<QByteArray>{"S250 reset\r\n", "C"}, SmtpWait::Quit, kRefused, false, true},
                      Silence{"silent_after_DATA", kUpToData, SmtpWait::Data, box(u"DATA"_qs)},
                      Silence{"silent_after_the_final_dot", kUpToDot, SmtpWait::EndOfMessage,
                              box(u"the end of the message"_qs)},
                      Silence{"silent_before_the_221", kUpToQuit, SmtpWait::Quit, QString()},
                      Silence{"closed_before_the_221", kUpToQuit + QList<QByteArray>{"X"}, SmtpWait::Quit,
                              QString()},
                      // The message has its 250: a refusal of QUIT does not make it unsent.
                      Silence{"QUIT_refused", kUpToQuit + QList<QByteArray>{"S554 not now\r\n"}, SmtpWait::Quit,
                              QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole minutes, or seconds under a minute; the step named as the command that went unanswered.
TEST(TimeLimitWords, TheBoxNamesTheLimitAndTheStep)
{
    const std::tuple<SmtpTimeLimits::Duration, SmtpWait, QString> rows[] = {
        {5min, SmtpWait::MailFrom, u"within 5 minutes (MAIL FROM)"_qs},
        {5min, SmtpWait::Auth, u"within 5 minutes (AUTH)"_qs},
        {1min, SmtpWait::TlsHandshake, u"within 1 minute (the TLS handshake)"_qs},
        {10min, SmtpWait::EndOfMessage, u"within 10 minutes (the end of the message)"_qs},
        {3min, SmtpWait::MessageBlock, u"within 3 minutes (the message)"_qs},
        {30s, SmtpWait::RcptTo, u"within 30 seconds (RCPT TO)"_qs},
        {1s, SmtpWait::Ehlo, u"within 1 second (EHLO)"_qs},
        {200ms, SmtpWait::Greeting, u"within 0.2 seconds (the greeting)"_qs},
    };
    for (const auto& [limit, wait, words] : rows) {
        SmtpOutcome outcome;
        outcome.kind = SmtpOutcome::Kind::TimedOut;
        outcome.limit = limit;
        outcome.waitedFor = wait;
        EXPECT_EQ(SendWords::errorBox(outcome, u"mail.example"_qs),
                  u"SMTP Error : no reply from the server "_qs + words);
    }
}

// A server that stops taking the message: the socket fills, and the limit on each block ends it.
TEST(MessageLimits, AMessageTheServerStopsTakingEndsAfterTheBlockLimit)
{
    const int socketsBefore = openSockets();
    SessionRecorder host;
    host.limits.set(SmtpWait::MessageBlock, 200ms);
    host.message = (QString(900, u'x') + u"\r\n"_qs).repeated(10 * 1024);
    {
        SlowReaderServer server(kAddress, 0);
        ASSERT_TRUE(server.isListening()) << server.error().toStdString();
        host.send(loopback::withPort(loopback::kTimeLimits));
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    }
    EXPECT_EQ(host.boxes, QStringList{SessionRecorder::withLog(box(u"the message"_qs))});
    EXPECT_EQ(host.status, u"Status : Ready to e-mail"_qs);
    EXPECT_EQ(openSockets(), socketsBefore);
}

} // namespace
