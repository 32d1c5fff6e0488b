// Files on the wire: SIZE declared and honoured (RFC 1870), a 552 worded as a size, a file that
// changes while it goes out never followed by the end marker, and a large file arriving exact at a
// real server.
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/slow_reader_server.h"
#include "support/smtp_servers.h"
#include "support/session_recorder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kServer = loopback::withPort(loopback::kAttachScripted);

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

// 4000 bytes of file: about 5.5 kB on the wire.
QByteArray someBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + 7) & 0xFF);
    }
    return bytes;
}

struct Row
{
    const char* name;
    QList<QByteArray> script;
    // What the client sent, from after the greeting, with "<size>" for the measured size and the
    // message itself (DATA to the end marker) left out.
    QByteArray commands;
    bool messageSent;   // the whole message went, end marker and all
    QString box;        // "<size>" for the message's size in words
};

std::vector<Row> rows()
{
    const QList<QByteArray> ehloSize1000 = {"S220 ready\r\n", "C", "S250-hi\r\n250-8BITMIME\r\n250 SIZE 1000\r\n"};
    const QList<QByteArray> ehloSize = {"S220 ready\r\n", "C", "S250-hi\r\n250 SIZE\r\n"};
    return {
        {"a server of 1000 bytes is never offered the message",
         ehloSize1000 + QList<QByteArray>{"C", "S221 bye\r\n"},
         "EHLO [127.0.0.1]\r\n", false,
         u"SMTP Error|The message is <size>; "_qs + kServer + u" takes at most 1000 bytes. Nothing was sent."_qs},
        {"SIZE without a limit: MAIL FROM declares the exact size",
         ehloSize + QList<QByteArray>{"C", "S250 ok\r\n", "C", "S250 ok\r\n", "C", "S354 go\r\n", "D",
                                      "S250 queued\r\n", "C", "S221 bye\r\n"},
         "EHLO [127.0.0.1]\r\nMAIL FROM:<alice@example.org> SIZE=<size>\r\nRCPT TO:<bob@example.net>\r\nDATA\r\n"
         "QUIT\r\n",
         true, QString()},
        {"552 to MAIL FROM",
         ehloSize + QList<QByteArray>{"C", "S552 5.3.4 too big for us\r\n", "C", "S221 bye\r\n"},
         "EHLO [127.0.0.1]\r\nMAIL FROM:<alice@example.org> SIZE=<size>\r\n", false,
         u"SMTP Error|The message is <size>; "_qs + kServer
             + u" refused it as too large. Nothing was sent.\n\n552 5.3.4 too big for us"_qs},
        {"552 at the end of the message",
         {"S220 ready\r\n", "C", "S250-hi\r\n250 SIZE 99999999\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go\r\n", "D", "S552 5.2.2 mailbox full\r\n", "C", "S221 bye\r\n"},
         "EHLO [127.0.0.1]\r\nMAIL FROM:<alice@example.org> SIZE=<size>\r\nRCPT TO:<bob@example.net>\r\nDATA\r\n",
         true,
         u"SMTP Error|The message is <size>; "_qs + kServer
             + u" takes at most 95.4 MB. Nothing was sent.\n\n552 5.2.2 mailbox full"_qs},
        {"a server that knows no EHLO gets HELO, and no SIZE",
         {"S220 ready\r\n", "C", "S502 what\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"},
         "EHLO [127.0.0.1]\r\nHELO [127.0.0.1]\r\nMAIL FROM:<alice@example.org>\r\nRCPT TO:<bob@example.net>\r\n"
         "DATA\r\nQUIT\r\n",
         true, QString()},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class AttachmentDialogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(AttachmentDialogue, SizeDeclaredAndHonoured)
{
    const Row& row = GetParam();
    QTemporaryDir dir;
    ScriptedSmtpServer server(row.script);
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kAttachScripted)));
    SessionRecorder host;
    host.session().setAttachments({writeFile(dir, u"data.bin"_qs, someBytes(4000))});
    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }))
        << host.statusLines.join(u'\n').toStdString();

    QByteArray received = server.received();
    const qsizetype data = received.indexOf("DATA\r\n");
    const qsizetype end = received.indexOf("\r\n.\r\n");
    EXPECT_EQ(end >= 0, row.messageSent);
    qint64 size = 0;
    if (data >= 0 && end > data) {
        // What SIZE declared is every byte after DATA up to and including the end marker.
        size = end + 5 - (data + 6);
        received.remove(data + 6, size);
    }
    ASSERT_EQ(host.outcomes.size(), 1);
    const qint64 measured = host.outcomes.first().messageSize;
    if (size > 0 && received.contains("SIZE=")) {
        EXPECT_EQ(received.contains("SIZE=" + QByteArray::number(size)), true) << received.toStdString();
    }
    QByteArray commands = row.commands;
    // The size the scripted server saw, or where the message never went, the one the box names.
    const qint64 declared = size > 0 ? size : measured;
    commands.replace("<size>", QByteArray::number(declared));
    EXPECT_EQ(received.mid(0).toStdString(), commands.toStdString());
    QStringList boxes;
    if (!row.box.isEmpty()) {
        QString box = row.box;
        boxes.append(SessionRecorder::withLog(box.replace(u"<size>"_qs, SendWords::sizeWords(declared))));
    }
    EXPECT_EQ(host.boxes, boxes);
}

INSTANTIATE_TEST_SUITE_P(Scripted, AttachmentDialogue, ::testing::ValuesIn(rows()), RowName());

// The file shrinks after part of it has gone: the connection ends with no end marker, so the
// server keeps nothing, and the box names the file.
TEST(AttachmentFault, FileTruncatedWhileSentNeverGetsTheEndMarker)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, u"growing log.txt"_qs, someBytes(24 * 1024 * 1024));
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250-hi\r\n250 SIZE\r\n", "C", "S250 ok\r\n", "C",
                               "S250 ok\r\n", "C", "S354 go\r\n", "D", "S250 queued\r\n"});
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kAttachFault)));
    SessionRecorder host;
    host.session().setAttachments({path});
    host.send(loopback::withPort(loopback::kAttachFault));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return server.received().size() > 1024 * 1024; }));
    ASSERT_FALSE(host.isReady());
    QFile::resize(path, 1000);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }));
    const QByteArray received = server.received();
    EXPECT_FALSE(received.contains("\r\n.\r\n"));
    EXPECT_FALSE(received.contains("QUIT"));
    EXPECT_EQ(host.boxes,
              QStringList{SessionRecorder::withLog(
                  u"SMTP Error|The file "_qs + path
                  + u" changed or was removed while it was being sent. Nothing was sent."_qs)});
    EXPECT_EQ(host.session().attachments(), QStringList{path});
}

// Three files go out, the middle one large and taken slowly; while it goes, one of them changes.
// Whatever changed (rewritten in place with other bytes of the same size, replaced, swapped for a
// pipe), the connection ends before the end marker and the box names that file; no file is ever
// reopened in a way that could wait, so the window never freezes on a pipe.
struct ChangeRow
{
    const char* name;
    // Changes the files (first, middle, last) while the middle one is being sent; empty: none.
    std::function<void(const QStringList& paths)> change;
    // The file the box names; -1: nothing changed and the message is sent.
    int named;
};

void rewriteInPlace(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)); // no truncation: the size stays
    const qint64 size = file.size();
    ASSERT_EQ(file.write(QByteArray(size, 'Z')), size);
}

void PrintTo(const ChangeRow& row, std::ostream* out)
{
    *out << row.name;
}

class AttachmentChanged : public ::testing::TestWithParam<ChangeRow>
{
};

TEST_P(AttachmentChanged, EndsBeforeTheEndMarkerNamingTheFile)
{
    const ChangeRow& row = GetParam();
    QTemporaryDir dir;
    const QStringList paths = {writeFile(dir, u"first.txt"_qs, someBytes(3000)),
                               writeFile(dir, u"middle.bin"_qs, someBytes(8 * 1024 * 1024)),
                               writeFile(dir, u"last.txt"_qs, someBytes(3000))};
    SlowReaderServer server(QString::fromLatin1(loopback::kAttachFault), 64 * 1024);
    ASSERT_TRUE(server.isListening()) << server.error().toStdString();
    // A writer that opens the last path whenever a reader has it open: that only happens when the
    // client opened a pipe, and it unblocks the client where it waits in open.
    std::atomic<bool> stop{false};
    std::atomic<bool> pipeOpened{false};
    std::thread writer([&] {
        const QByteArray last = QFile::encodeName(paths.at(2));
        while (!stop) {
            const int fd = ::open(last.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            struct stat status = {};
            if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
                pipeOpened = true;
            }
            if (fd >= 0) {
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    SessionRecorder host;
    host.session().setAttachments(paths);
    host.send(loopback::withPort(loopback::kAttachFault));
    // The first file has gone whole; the middle one is on its way, most of it not yet read.
    EXPECT_TRUE(SessionRecorder::waitFor([&] { return server.messageBytes() > 256 * 1024; }, 20000));
    EXPECT_FALSE(host.isReady());
    if (row.change) {
        row.change(paths);
    }
    const bool ended = SessionRecorder::waitFor([&] { return host.isReady(); }, 60000);
    stop = true;
    writer.join();
    ASSERT_TRUE(ended);

    EXPECT_FALSE(pipeOpened) << "the client opened a pipe, which waits for a writer";
    if (row.named < 0) {
        EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs) << host.boxes.join(u'\n').toStdString();
        EXPECT_TRUE(SessionRecorder::waitFor([&] { return server.messageComplete(); }));
        return;
    }
    EXPECT_EQ(host.boxes,
              QStringList{SessionRecorder::withLog(
                  u"SMTP Error|The file "_qs + paths.at(row.named)
                  + u" changed or was removed while it was being sent. Nothing was sent."_qs)});
    SessionRecorder::waitFor([] { return false; }, 100);
    EXPECT_FALSE(server.messageComplete());
}

INSTANTIATE_TEST_SUITE_P(
    WhileSent, AttachmentChanged,
    ::testing::Values(
        ChangeRow{"nothing changes", {}, -1},
        ChangeRow{"the file being read rewritten in place, same size",
                  [](const QStringList& paths) { rewriteInPlace(paths.at(1)); }, 1},
        ChangeRow{"the file being read replaced by another of the same size",
                  [](const QStringList& paths) {
                      const QString other = paths.at(1) + u".new"_qs;
                      QFile file(other);
                      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                      file.write(QByteArray(8 * 1024 * 1024, 'Z'));
                      file.close();
                      ASSERT_EQ(std::rename(QFile::encodeName(other).constData(),
                                            QFile::encodeName(paths.at(1)).constData()),
                                0);
                  },
                  1},
        ChangeRow{"a file already sent rewritten in place, same size",
                  [](const QStringList& paths) { rewriteInPlace(paths.at(0)); }, 0},
        ChangeRow{"a file still to come swapped for a pipe",
                  [](const QStringList& paths) {
                      ASSERT_TRUE(QFile::remove(paths.at(2)));
                      ASSERT_EQ(::mkfifo(QFile::encodeName(paths.at(2)).constData(), 0600), 0);
                  },
                  2}),
    RowName());

// 20 MiB through a real server: the bytes it stored are the file's, and MAIL FROM declared the
// size it received.
TEST(AttachmentRealServer, TwentyMebibytesArriveExact)
{
    QString why;
    const std::unique_ptr<SmtpServerProcess> server = SmtpServerProcess::start(
        SmtpServerProcess::Kind::Aiosmtpd, QString::fromLatin1(loopback::kAttachAiosmtpd), loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    QTemporaryDir dir;
    QByteArray content = someBytes(20 * 1024 * 1024);
    content.replace(0, 8, "\r\n.\r\n--x");
    const QString path = writeFile(dir, u"big \u00e9t\u00e9.bin"_qs, content);
    SessionRecorder host;
    host.session().setAttachments({path});
    host.send(loopback::withPort(loopback::kAttachAiosmtpd));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 120000));
    ASSERT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs) << host.boxes.join(u'\n').toStdString();
    ASSERT_TRUE(server->waitForMessages(1));
    const QByteArray raw = server->raw(1);
    const QJsonArray options = server->info(1)[u"mail_options"_qs].toArray();
    EXPECT_TRUE(options.contains(u"SIZE=%1"_qs.arg(raw.size() + 3))) << raw.size();
    // The part's base64, decoded, is the file.
    const qsizetype start = raw.indexOf("\r\n\r\n", raw.indexOf("Content-Disposition: attachment")) + 4;
    const qsizetype stop = raw.indexOf("\r\n--", start);
    ASSERT_GT(start, 4);
    ASSERT_GT(stop, start);
    const QByteArray decoded = QByteArray::fromBase64(raw.mid(start, stop - start));
    EXPECT_EQ(decoded.size(), content.size());
    EXPECT_EQ(QCryptographicHash::hash(decoded, QCryptographicHash::Sha256),
              QCryptographicHash::hash(content, QCryptographicHash::Sha256));
}

} // namespace
