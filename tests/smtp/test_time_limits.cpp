// How long the client waits: for a connect before it tries the next address, and for each reply
// of the server. Servers and routes that go silent are played by scripts and by connects that are
// never made; the limits are fractions of a second.
#include "support/loopback_addresses.h"
#include "support/recording_api.h"
#include "support/scripted_smtp_server.h"
#include "support/test_host.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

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
    TestHost host;
    host.limits.set(SmtpWait::Connect, 200ms);
    RecordingApi api;
    api.answerLookups({u"2001:db8::25"_qs, kAddress});
    int connects = 0;
    api.onConnect = [&](win32::SOCKET s, const win32::sockaddr* name, int length) {
        return ++connects == 1 ? win32::SOCKET_ERROR : win32::realApi().connect(s, name, length);
    };
    host.send(u"mail.example:2525"_qs);
    ASSERT_TRUE(TestHost::waitFor([&] { return host.isReady(); })) << host.status.toStdString();
    EXPECT_EQ(host.status, kSent);
    EXPECT_EQ(host.statusLines.mid(0, 2),
              (QStringList{u"Status : Connecting to mail.example:2525"_qs, u"Status : Connected"_qs}));
    EXPECT_EQ(connects, 2);
}

TEST(ConnectLimits, TheLastAddressThatNeverAnswersEndsTheTries)
{
    TestHost host;
    host.limits.set(SmtpWait::Connect, 100ms);
    host.limits.set(SmtpWait::LastConnect, 200ms);
    RecordingApi api;
    api.answerLookups({u"2001:db8::25"_qs, u"192.0.2.25"_qs});
    api.onConnect = [](win32::SOCKET, const win32::sockaddr*, int) { return win32::SOCKET_ERROR; };
    host.send(u"mail.example"_qs);
    const QString timedOut = u"Status : Cannot connect to mail.example (Connection timed out)"_qs;
    ASSERT_TRUE(TestHost::waitFor([&] { return host.status == timedOut; })) << host.status.toStdString();
    EXPECT_EQ(api.only({u"connect"_qs}).size(), 2);
    // As after a refused connect, the window waits for Stop.
    EXPECT_FALSE(host.isReady());
    host.cmdSend_Click();
    EXPECT_TRUE(host.isReady());
}

} // namespace
