// The whole program in process over TLS: "address:465" typed into the server field, the rest typed
// by hand, Send Mail clicked, and aiosmtpd speaking TLS from the first byte on port 465 at the
// other end: port 465 alone tells the window to encrypt. Listening on 465 needs root; without it
// this program skips and says so.
#include "driver/window_driver.h"

#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace driver;

namespace {

TEST(TlsEndToEnd, Port465TypedInTheWindowSendsOverTls)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "listening on port 465 needs root";
    }
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    ca->trustInThisProcess();
    const SmtpServerProcess::Options options = tlsOptions(*ca, SmtpServerProcess::Options::Tls::Implicit);
    const QString address = QString::fromLatin1(loopback::kWindowsTlsEndToEnd);
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, 465, options, &why);
    ASSERT_TRUE(server) << why.toStdString();

    QPointer<formMain> window = openComposeWindow();
    const auto typeInto = [&](QWidget* field, const QString& text) {
        click(field);
        type(window, text);
    };
    typeInto(window->txtServer, address + u":465"_qs);
    typeInto(window->txtFrom, u"ann@example.org"_qs);
    typeInto(window->txtTo, u"bob@example.net"_qs);
    typeInto(window->txtSubject, u"Sealed"_qs);
    typeInto(window->txtMessage->editor(), u"Hello over TLS"_qs);
    QStringList statuses;
    QObject::connect(window, &formMain::statusChanged, [&](const QString& text) { statuses << text; });

    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(window->lblStatus->Caption(), u"Status : Your e-mail is successfully sent."_qs);
    EXPECT_TRUE(statuses.contains(u"Status : Starting encryption"_qs));

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_FALSE(info[u"tls"_qs].isNull()) << "the message came in clear";
    EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(), QJsonArray{u"bob@example.net"_qs});
    EXPECT_EQ(server->body(1), QByteArray("Hello over TLS\r\n"));
    closeEverything(window);
}

} // namespace
