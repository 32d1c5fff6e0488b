// Files through a real MTA: a private Postfix (tests/support/private_mta.h) whose message_size_limit
// is small. A message under it is delivered with the file exact; one over it is refused before MAIL
// FROM with the limit Postfix named in EHLO. Postfix's own set-up needs root; without it this
// program skips and says so.
#include "support/loopback_addresses.h"
#include "support/private_mta.h"
#include "support/session_recorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr qint64 kLimit = 200000;

QString writeFile(const QTemporaryDir& dir, const QString& name, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 7919 + 13) & 0xFF);
    }
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

TEST(PostfixAttachments, UnderTheLimitDeliveredOverItRefusedBeforeMailFrom)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a private Postfix needs root for its own set-up";
    }
    PrivateMtaOptions options;
    options.address = QString::fromLatin1(loopback::kAttachPostfix);
    options.plainPort = loopback::kPort;
    options.login = false;
    options.messageSizeLimit = kLimit;
    QString why;
    const std::unique_ptr<PrivateMta> mta = PrivateMta::start(options, &why);
    ASSERT_TRUE(mta) << why.toStdString();
    const QString server = loopback::withPort(loopback::kAttachPostfix);

    QTemporaryDir dir;
    const QString small = writeFile(dir, u"small.bin"_qs, 100000);
    const QString large = writeFile(dir, u"large.bin"_qs, 160000);
    for (const QString& file : {small, large}) {
        SessionRecorder host;
        host.to = u"bob@"_qs + PrivateMta::domain();
        host.session().setAttachments({file});
        host.send(server);
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
        ASSERT_EQ(host.outcomes.size(), 1) << host.statusLines.join(u'\n').toStdString();
        const SmtpOutcome& outcome = host.outcomes.first();
        if (file == small) {
            EXPECT_TRUE(outcome.isSent()) << host.boxes.join(u'\n').toStdString();
            continue;
        }
        // Base64 makes 160000 bytes about 216 kB: over the limit, which only EHLO can have named.
        EXPECT_EQ(outcome.kind, SmtpOutcome::Kind::TooLarge);
        EXPECT_EQ(outcome.sizeLimit, kLimit);
        EXPECT_EQ(host.boxes,
                  QStringList{SessionRecorder::withLog(
                      u"SMTP Error|The message is "_qs + SendWords::sizeWords(outcome.messageSize) + u"; "_qs
                      + server + u" takes at most 195.3 kB. Nothing was sent."_qs)});
    }
    ASSERT_TRUE(mta->waitForMessages(1));
    const QByteArray delivered = mta->message(1);
    QFile original(small);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const qsizetype start = delivered.indexOf("\n\n", delivered.indexOf("filename=\"small.bin\"")) + 2;
    const qsizetype stop = delivered.indexOf("\n--", start);
    ASSERT_GT(start, 2);
    ASSERT_GT(stop, start);
    EXPECT_EQ(QByteArray::fromBase64(delivered.mid(start, stop - start)), original.readAll());
    // Nothing of the large one reached the queue.
    QTest::qWait(500);
    EXPECT_EQ(mta->messageCount(), 1);
}

} // namespace
