// A server typed without a port is reached on port 25, the SMTP port. Listening there needs root, so
// this program skips (and says why) when run as an ordinary user; every other test uses a port of
// its own above 1024.
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "support/session_recorder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(DefaultPort, AServerWithoutAPortIsReachedOnPort25)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "listening on port 25 of " << loopback::kSmtpDefaultPort << " needs root";
    }
    const QString address = QString::fromLatin1(loopback::kSmtpDefaultPort);
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
                               "S354 go on\r\n", "D", "S250 ok\r\n", "C", "S221 bye\r\n"});
    if (!server.listen(address, 25)) {
        // A mail server of the machine's own listening on every address holds the port.
        GTEST_SKIP() << "port 25 of " << loopback::kSmtpDefaultPort << " is taken by another program";
    }
    SessionRecorder host;
    host.send(address);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }));
    EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs);
    EXPECT_EQ(host.statusLines.constFirst(), u"Status : Connecting to "_qs + address);
    EXPECT_TRUE(server.received().startsWith("HELO [127.0.0.1]\r\nMAIL FROM:<alice@example.org>\r\n"));
    EXPECT_TRUE(host.boxes.isEmpty());
}

} // namespace
