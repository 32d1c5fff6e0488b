// The compose window while the server's name is being looked up, against a name server of the
// test's own that holds its answer back: the window keeps running, Stop takes effect at once, a
// late answer touches nothing, and the program ends at once during a lookup. Each case runs in a
// private mount namespace whose resolv.conf names that server (see support/private_namespace.h).
#include "driver/window_driver.h"

#include "support/loopback_addresses.h"
#include "support/private_namespace.h"
#include "support/scripted_smtp_server.h"
#include "support/test_name_server.h"

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kReady = QStringLiteral("Status : Ready to e-mail");

// One try of two seconds per query: a held answer outlasts Stop, not the resolver.
PrivateNamespace::Files quickResolver()
{
    return {"nameserver " + QByteArray(loopback::kNameServer) + "\noptions timeout:2 attempts:1\n", {}};
}

class SlowNameServerTest : public ::testing::Test
{
protected:
    void TearDown() override { closeEverything(window); }

    // The window as a person leaves it before pressing Send Mail, with the server named `host`.
    void compose(const QString& host)
    {
        window = openComposeWindow();
        window->txtServer->setText(loopback::withPort(qPrintable(host)));
        window->txtFrom->setText(u"alice@example.org"_qs);
        window->txtTo->setText(u"bob@example.net"_qs);
        window->txtSubject->setText(u"Hello"_qs);
        window->txtMessage->setText(u"Hi Bob"_qs);
    }

    bool ready() const
    {
        return window->cmdSend->Caption() == u"Send Mail"_qs && window->txtServer->Enabled() != 0
            && !window->txtMessage->Locked() && window->lblStatus->Caption() == kReady;
    }

    std::unique_ptr<TestNameServer> startNameServer()
    {
        auto server = std::make_unique<TestNameServer>(QString::fromLatin1(loopback::kNameServer));
        if (!server->isListening()) {
            ADD_FAILURE() << server->error().toStdString();
            return nullptr;
        }
        return server;
    }

    QPointer<formMain> window;
};

TEST_F(SlowNameServerTest, StopTakesEffectWhileTheAnswerIsHeldAndTheWindowKeepsRunning)
{
    if (!PrivateNamespace::enter(quickResolver())) {
        return;
    }
    const auto names = startNameServer();
    ASSERT_TRUE(names);
    names->addHost(u"held.test"_qs, {QString::fromLatin1(loopback::kLookupServer)});
    names->holdAnswers(2000);
    compose(u"held.test"_qs);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    window->cmdSend_Click();
    EXPECT_EQ(window->lblStatus->Caption(), u"Status : Connecting to held.test:2525"_qs);
    QTest::qWait(100);
    ASSERT_GE(names->queriesReceived(), 1);
    window->cmdSend_Click(); // Stop
    EXPECT_TRUE(ready());
    EXPECT_EQ(names->answersSent(), 0); // Stop came while the name server still had the query

    // The GUI thread stays free while the lookup waits for its answer.
    ASSERT_TRUE(waitFor([&] { return names->answersSent() > 0; }, 10000));
    EXPECT_GE(ticks, 50);
    QTest::qWait(200);
    EXPECT_TRUE(ready()) << window->lblStatus->Caption().toStdString();
}

TEST_F(SlowNameServerTest, AnAnswerAfterStopConnectsNowhere)
{
    if (!PrivateNamespace::enter(quickResolver())) {
        return;
    }
    const auto names = startNameServer();
    ASSERT_TRUE(names);
    ScriptedSmtpServer smtp({"S220 ready\r\n", "C", "S250 hi\r\n"});
    ASSERT_TRUE(smtp.listen(QString::fromLatin1(loopback::kLookupServer)));
    names->addHost(u"late.test"_qs, {QString::fromLatin1(loopback::kLookupServer)});
    names->holdAnswers(500);
    compose(u"late.test"_qs);

    window->cmdSend_Click();
    ASSERT_TRUE(waitFor([&] { return names->queriesReceived() > 0; }));
    window->cmdSend_Click(); // Stop
    ASSERT_TRUE(waitFor([&] { return names->answersSent() > 0; }));
    QTest::qWait(300);
    EXPECT_FALSE(smtp.hadClient());
    EXPECT_TRUE(ready()) << window->lblStatus->Caption().toStdString();
}

// The lookup's thread is left to itself: the process ends while the name server still holds the
// query, long before the resolver would give up (two tries of thirty seconds per query).
TEST_F(SlowNameServerTest, EndingTheProgramDuringALookupExitsAtOnce)
{
    PrivateNamespace::Files files;
    files.resolvConf =
        "nameserver " + QByteArray(loopback::kNameServer) + "\noptions timeout:30 attempts:2\n";
    files.timeoutMs = 20000;
    if (!PrivateNamespace::enter(files)) {
        return;
    }
    const auto names = startNameServer();
    ASSERT_TRUE(names);
    names->holdAnswers(std::nullopt);
    compose(u"silent.test"_qs);
    window->cmdSend_Click();
    ASSERT_TRUE(waitFor([&] { return names->queriesReceived() > 0; }));
    click(closeImageOf(window->FormControl1));
    EXPECT_TRUE(window.isNull() || window->isUnloaded());
    EXPECT_TRUE(forms::App::isEnding());
}

} // namespace
