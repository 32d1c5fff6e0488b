// Messages with files, read back by Python's email package (tests/support/roundtrip_parse.py): every
// file's bytes must come back exact (SHA-256), under its name and type, after the text as it would
// go alone; the size measured before connecting must be the size on the wire. And a file that
// changes while it is read must stop the body before its end marker.
#include "message/AttachmentParts.h"
#include "message/MessageEncoder.h"
#include "message/StringMessageSource.h"
#include "support/roundtrip_reader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

const QByteArray kBoundary = "=_abcdefghijklmnopqrstuvwx";

struct FileCase
{
    QString name;
    QByteArray content;
    QByteArray expectedType; // empty: not checked
};

struct MessageCase
{
    QString label;
    QString text;
    std::vector<FileCase> files;
};

QByteArray randomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
    }
    return bytes;
}

class Files
{
public:
    AttachmentList write(const std::vector<FileCase>& files)
    {
        AttachmentList list;
        // Each file in a folder of its own: names may repeat between cases.
        for (const FileCase& f : files) {
            const QString folder = m_dir.filePath(QString::number(m_count++));
            QDir().mkpath(folder);
            QFile file(folder + u'/' + f.name);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << f.name.toStdString();
            file.write(f.content);
            file.close();
            const std::optional<Attachment> attachment = Attachment::fromFile(file.fileName());
            EXPECT_TRUE(attachment.has_value());
            if (attachment) {
                list.append(*attachment);
            }
        }
        return list;
    }

private:
    QTemporaryDir m_dir;
    int m_count = 0;
};

QByteArray encode(MessageEncoder& encoder)
{
    QByteArray wire = encoder.header();
    while (!encoder.atEnd()) {
        wire += encoder.nextSlice();
    }
    return wire;
}

std::unique_ptr<MessageEncoder> encoderFor(const QString& text, const AttachmentList& files)
{
    auto encoder = std::make_unique<MessageEncoder>(
        u"Sender <sender@example.org>"_qs, u"rcpt@example.net"_qs, u"Files"_qs,
        std::make_unique<StringMessageSource>(text), QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600)),
        u"0123456789abcdef0123456789abcdef"_qs);
    encoder->attach(files, kBoundary);
    while (!encoder->scanNext()) {
    }
    return encoder;
}

QString expectedBody(QString text)
{
    text.replace(u"\r\n"_qs, u"\n"_qs);
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u'\n';
    }
    return text;
}

void expectRoundTrip(const std::vector<MessageCase>& cases)
{
    Files files;
    QList<QByteArray> wires;
    for (const MessageCase& c : cases) {
        const AttachmentList list = files.write(c.files);
        StringMessageSource measured(c.text);
        const qint64 size = MessageEncoder::measure(u"Sender <sender@example.org>"_qs, u"rcpt@example.net"_qs,
                                                    u"Files"_qs, measured, QString(), list, kBoundary);
        std::unique_ptr<MessageEncoder> encoder = encoderFor(c.text, list);
        const QByteArray wire = encode(*encoder);
        EXPECT_EQ(size, wire.size()) << c.label.toStdString();
        EXPECT_TRUE(encoder->failedFile().isEmpty());
        wires.append(wire);
    }
    const QJsonArray results = readBackWithPython(wires);
    ASSERT_EQ(results.size(), qsizetype(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const MessageCase& c = cases[i];
        SCOPED_TRACE(c.label.toStdString());
        const QJsonObject result = results[qsizetype(i)].toObject();
        for (const QJsonValue& error : result[u"errors"_qs].toArray()) {
            ADD_FAILURE() << error.toString().toStdString();
        }
        EXPECT_EQ(result[u"body"_qs].toString().toStdString(), expectedBody(c.text).toStdString());
        const QJsonArray attachments = result[u"attachments"_qs].toArray();
        ASSERT_EQ(attachments.size(), qsizetype(c.files.size()));
        for (std::size_t k = 0; k < c.files.size(); ++k) {
            const FileCase& f = c.files[k];
            const QJsonObject got = attachments[qsizetype(k)].toObject();
            SCOPED_TRACE(f.name.toStdString());
            EXPECT_EQ(got[u"filename"_qs].toString().toStdString(), f.name.toStdString());
            EXPECT_EQ(got[u"disposition"_qs].toString(), u"attachment"_qs);
            EXPECT_EQ(got[u"size"_qs].toInteger(), f.content.size());
            EXPECT_EQ(got[u"sha256"_qs].toString().toLatin1(),
                      QCryptographicHash::hash(f.content, QCryptographicHash::Sha256).toHex());
            if (!f.expectedType.isEmpty()) {
                EXPECT_EQ(got[u"content_type"_qs].toString().toLatin1(), f.expectedType);
            }
        }
    }
}

} // namespace

TEST(AttachmentRoundTrip, FilesArriveExactUnderTheirNamesAndTypes)
{
    const QByteArray boundaryLookalike = "--" + kBoundary + "\r\n--" + kBoundary + "--\r\n";
    expectRoundTrip({
        {u"names, types and sizes at the base64 line's edges"_qs, u"See the files.\r\n.\r\nBye"_qs,
         {
             {u"report.pdf"_qs, "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n", "application/pdf"},
             {u"notes.csv"_qs, "a,b\n1,2\n", ""},
             {u"empty.bin"_qs, "", ""},
             {u"one.bin"_qs, "x", ""},
             {u"line-56"_qs, randomBytes(56, 1), ""},
             {u"blob.qpunknown"_qs, QByteArray("\x00\x01\x02\x03\x00", 5), "application/octet-stream"},
             {u"line-57"_qs, randomBytes(57, 2), ""},
             {u"line-58"_qs, randomBytes(58, 3), ""},
             {u"several slices.dat"_qs, randomBytes(300 * 1000 + 7, 4), ""},
         }},
        {u"names beyond ASCII and quoting"_qs, u"caf\u00e9 \u2013 quoted-printable text"_qs,
         {
             {u"Zo\u00eb r\u00e9sum\u00e9 \U0001F600.txt"_qs, "hello\n", "text/plain"},
             {QString(u"\u00e9t\u00e9-"_qs).repeated(40) + u".txt"_qs, "long name\n", ""},
             {u"a \"quoted\" back\\slash; name=x.txt"_qs, "q\n", ""},
             {u"tab\there.txt"_qs, "t\n", ""},
         }},
        {u"content that looks like the boundary or the end of data"_qs, QString(),
         {
             {u"boundary.txt"_qs, boundaryLookalike, ""},
             {u"dots.txt"_qs, ".\r\n..\r\n.\n\r\n.\r\n", ""},
         }},
    });
}

TEST(AttachmentRoundTrip, FiftyFiles)
{
    MessageCase many{u"fifty files"_qs, u"Fifty."_qs, {}};
    for (int i = 0; i < 50; ++i) {
        many.files.push_back({u"file %1.bin"_qs.arg(i), randomBytes(i * 97, unsigned(100 + i)), ""});
    }
    expectRoundTrip({many});
}

TEST(AttachmentRoundTrip, RandomBoundariesDiffer)
{
    const QByteArray a = AttachmentParts::newBoundary();
    EXPECT_EQ(a.size(), AttachmentParts::kBoundaryLength);
    EXPECT_TRUE(a.startsWith("=_"));
    EXPECT_NE(a, AttachmentParts::newBoundary());
}

// Each fault comes after the first slice of a file of several slices has gone: the body stops with
// the file named, and no end marker is ever given.
TEST(AttachmentFaults, FileChangedWhileReadEndsBeforeTheEndMarker)
{
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> faults = {
        {"shrinks", [](const QString& path) { QFile::resize(path, 1000); }},
        {"grows",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("more");
         }},
        {"is removed", [](const QString& path) { QFile::remove(path); }},
    };
    for (const auto& [what, change] : faults) {
        SCOPED_TRACE(what);
        Files files;
        const AttachmentList list = files.write({{u"big.bin"_qs, randomBytes(400 * 1000, 9), ""}});
        ASSERT_EQ(list.size(), 1);
        std::unique_ptr<MessageEncoder> encoder = encoderFor(u"text"_qs, list);
        QByteArray wire = encoder->header() + encoder->nextSlice() + encoder->nextSlice();
        ASSERT_FALSE(encoder->atEnd());
        change(list.first().path);
        while (!encoder->atEnd()) {
            wire += encoder->nextSlice();
        }
        EXPECT_EQ(encoder->failedFile(), list.first().path);
        EXPECT_FALSE(wire.endsWith("\r\n.\r\n"));
        EXPECT_FALSE(wire.contains("--" + kBoundary + "--"));
    }
}
