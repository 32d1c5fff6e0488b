// A mailto: link opens the built program with its fields filled in, on a real X server; nothing goes
// until Send Mail is pressed, and then the link's message arrives as the link wrote it.
#include "support/loopback_addresses.h"
#include "support/program_send.h"
#include "support/smtp_servers.h"
#include "support/test_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString kProgram = test_paths::build("/quillpost");

TEST(MailtoLink, OpensFilledInAndSendMailDeliversTheLinksMessage)
{
    if (const QString why = program_send::unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    QString why;
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, QString::fromLatin1(loopback::kMailtoLink),
                                                 loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }

    const program_send::Run run = program_send::sendOnce(
        kProgram, {QStringLiteral("mailto:bob@example.test?subject=Hi%20there&body=Line%201%0ALine%202")},
        loopback::withPort(loopback::kMailtoLink), *server, 200, 219);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString() << "\n" << run.standardError.toStdString();

    EXPECT_EQ(server->savedCount(), 1) << "one press, one message";
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[QStringLiteral("mail_from")].toString(), QStringLiteral("alice@example.test"));
    EXPECT_EQ(info[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("bob@example.test")});
    EXPECT_EQ(info[QStringLiteral("subject")].toString(), QStringLiteral("Hi there"));
    EXPECT_EQ(server->body(1), QByteArray("Line 1\r\nLine 2\r\n"));
    EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();
}

} // namespace
