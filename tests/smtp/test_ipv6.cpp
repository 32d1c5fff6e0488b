// The client over IPv6: a server on the IPv6 loopback typed as "[::1]:port", and a name of both
// families whose IPv6 address refuses, so the mail goes through the next one. Skipped where the
// loopback interface has no IPv6.
#include "support/loopback_addresses.h"
#include "support/private_namespace.h"
#include "support/recording_api.h"
#include "support/smtp_servers.h"
#include "support/session_recorder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

bool hasIpv6Loopback()
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return bound;
}

TEST(Ipv6, AWholeMessageReachesAServerOnTheIpv6Loopback)
{
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 on the loopback interface";
    }
    QString why;
    const auto server =
        SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, u"::1"_qs, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    SessionRecorder host;
    host.send(u"[::1]:%1"_qs.arg(loopback::kPort));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    EXPECT_EQ(host.status, kSent);
    EXPECT_EQ(host.boxes, QStringList());
    ASSERT_TRUE(server->waitForMessages(1));
    // RFC 5321 4.1.3: the local end's address, tagged as IPv6.
    EXPECT_EQ(server->info(1).value(u"helo"_qs).toString(), u"[IPv6:::1]"_qs);
    EXPECT_EQ(server->body(1), QByteArray("Hi Bob\r\n"));
}

// RFC 6724 puts ::1 before 127.0.0.1's kin; nothing listens there, so the next address takes the mail.
TEST(Ipv6, ANameOfBothFamiliesIsReachedThroughItsNextAddress)
{
    const QByteArray fallback(loopback::kIpv6Fallback);
    if (!PrivateNamespace::enter({{}, "127.0.0.1 localhost\n::1 both.test\n" + fallback + " both.test\n"})) {
        return;
    }
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "no IPv6 on the loopback interface";
    }
    QString why;
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd,
                                                 QString::fromLatin1(fallback), loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    SessionRecorder host;
    RecordingApi api;
    const QString typed = u"both.test:%1"_qs.arg(loopback::kPort);
    host.send(typed);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    EXPECT_EQ(host.status, kSent);
    const QStringList connects = api.only({u"connect"_qs});
    ASSERT_EQ(connects.size(), 2);
    EXPECT_TRUE(connects[0].endsWith(u",23:%1:[::1],28)"_qs.arg(loopback::kPort)))
        << connects[0].toStdString();
    EXPECT_TRUE(
        connects[1].endsWith(u",2:%1:%2,16)"_qs.arg(loopback::kPort).arg(QString::fromLatin1(fallback))))
        << connects[1].toStdString();
    // The refused first address is no event of the send's.
    EXPECT_EQ(host.statusLines.mid(0, 2),
              (QStringList{u"Status : Connecting to "_qs + typed, u"Status : Connected"_qs}));
    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_EQ(server->body(1), QByteArray("Hi Bob\r\n"));
}

} // namespace
