// The TLS byte filter against a real OpenSSL server in this process. The test carries the bytes
// between the two itself, so it decides how records are split and merged and when a stream ends.
// The certificates come from the tests' own CA, which this program trusts in place of the system's.
#include "support/memory_tls_server.h"
#include "support/test_ca.h"

#include "smtp/TlsFilter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace {

using Certificate = TestCa::Certificate;
using Kind = TlsFilter::Failure::Kind;
using State = TlsFilter::State;

const TestCa* trustedCa()
{
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    EXPECT_NE(ca, nullptr) << why.toStdString();
    if (ca) {
        ca->trustInThisProcess();
    }
    return ca;
}

std::unique_ptr<MemoryTlsServer> serverWith(const TestCa& ca, Certificate which, int maxVersion = 0)
{
    auto server = std::make_unique<MemoryTlsServer>(ca.certificateFile(which), ca.keyFile(which), maxVersion);
    EXPECT_EQ(server->error(), QString());
    return server;
}

void feed(TlsFilter& client, const QByteArray& bytes)
{
    client.feedCiphertext(bytes.constData(), bytes.size());
}

// Carries bytes both ways until neither end has more to say, driving the client's handshake.
void pump(TlsFilter& client, MemoryTlsServer& server)
{
    for (int round = 0; round < 100; ++round) {
        client.handshake();
        const QByteArray toServer = client.takeCiphertext();
        server.feed(toServer);
        server.advance();
        const QByteArray toClient = server.takeCiphertext();
        feed(client, toClient);
        if (toServer.isEmpty() && toClient.isEmpty()) {
            return;
        }
    }
    ADD_FAILURE() << "the two ends kept talking";
}

// A client for `host` after its handshake with an in-memory server showing `which`: the bytes
// carried until neither end had more to say, whether the handshake ended or failed.
struct Handshake
{
    Handshake(const TestCa& ca, Certificate which, const QString& host, int maxVersion = 0)
        : server(serverWith(ca, which, maxVersion))
        , client(host)
    {
        pump(client, *server);
    }

    std::unique_ptr<MemoryTlsServer> server;
    TlsFilter client;
};

QByteArray readAll(TlsFilter& client, State expected = State::Open)
{
    QByteArray plain;
    EXPECT_EQ(client.read(&plain), expected);
    return plain;
}

// Computed from the PEM file here, apart from OpenSSL's digest of the parsed certificate.
QString fingerprintOf(const QString& certificateFile)
{
    QFile file(certificateFile);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pem = file.readAll();
    const qsizetype begin = pem.indexOf('\n') + 1;
    const QByteArray der = QByteArray::fromBase64(pem.mid(begin, pem.indexOf("-----END") - begin));
    return QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex(':').toUpper());
}

QDateTime timeOnLine(const QString& line)
{
    const QDateTime time = QDateTime::fromString(line.section(u": "_qs, 1), u"yyyy-MM-dd HH:mm:ss 'UTC'"_qs);
    EXPECT_TRUE(time.isValid()) << line.toStdString();
    return QDateTime(time.date(), time.time(), Qt::UTC);
}

// A good certificate, reached by name or by address: the handshake ends, SNI goes only with a
// name, plain text travels both ways, and a close reaches the server as close_notify.
struct GoodCase
{
    const char* name;
    QString host;
    bool sendsSni;
};

void PrintTo(const GoodCase& c, std::ostream* out)
{
    *out << c.name;
}

class GoodCertificate : public ::testing::TestWithParam<GoodCase>
{
};

TEST_P(GoodCertificate, HandshakesAndCarriesDataBothWays)
{
    const GoodCase& c = GetParam();
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    Handshake handshake(*ca, Certificate::Good, c.host);
    auto& [server, client] = handshake;
    ASSERT_EQ(client.state(), State::Open) << client.failure().reason.toStdString();
    EXPECT_TRUE(server->isEstablished());
    EXPECT_EQ(server->sawServerName(), c.sendsSni);
    if (c.sendsSni) {
        EXPECT_EQ(server->serverName(), u"localhost"_qs);
    }

    const QByteArray command = "EHLO [127.0.0.1]\r\n";
    EXPECT_EQ(client.write(command.constData(), command.size()), command.size());
    pump(client, *server);
    EXPECT_EQ(server->received(), command);

    server->write("250-sink.test\r\n250 STARTTLS\r\n");
    pump(client, *server);
    EXPECT_EQ(readAll(client), QByteArray("250-sink.test\r\n250 STARTTLS\r\n"));

    client.close();
    pump(client, *server);
    EXPECT_TRUE(server->sawCloseNotify());
}

INSTANTIATE_TEST_SUITE_P(ByNameAndAddress, GoodCertificate,
                         ::testing::Values(GoodCase{"name", u"localhost"_qs, true},
                                           GoodCase{"name_with_root_dot", u"localhost."_qs, true},
                                           GoodCase{"ipv4", u"127.0.0.1"_qs, false},
                                           GoodCase{"ipv4_test_address", u"127.0.0.60"_qs, false},
                                           GoodCase{"ipv6", u"::1"_qs, false},
                                           GoodCase{"ipv6_in_brackets", u"[::1]"_qs, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TlsFilter, OneReadTakesEveryRecordThatHasArrived)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    Handshake handshake(*ca, Certificate::Good, u"localhost"_qs);
    auto& [server, client] = handshake;
    ASSERT_EQ(client.state(), State::Open);

    // TLS 1.3 tickets come first, then a reply in a record of its own, two sharing one, and one
    // whose record is not whole yet.
    server->write("250 OK\r\n");
    server->write("354 Go ahead\r\n250 Queued\r\n");
    server->write("221 Bye\r\n");
    const QByteArray records = server->takeCiphertext();

    feed(client, records.chopped(1));
    EXPECT_EQ(readAll(client), QByteArray("250 OK\r\n354 Go ahead\r\n250 Queued\r\n"));
    feed(client, records.right(1));
    EXPECT_EQ(readAll(client), QByteArray("221 Bye\r\n"));
}

// Each faulty certificate stops the handshake with OpenSSL's reason and shows the leaf it was.
struct BadCase
{
    const char* name;
    Certificate certificate;
    QString host;
    QString reason;
    QString subject;
    QString issuer;
};

void PrintTo(const BadCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadCertificate : public ::testing::TestWithParam<BadCase>
{
};

TEST_P(BadCertificate, FailsWithReasonAndDetails)
{
    const BadCase& c = GetParam();
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    Handshake handshake(*ca, c.certificate, c.host);
    auto& client = handshake.client;
    ASSERT_EQ(client.state(), State::Failed);
    EXPECT_EQ(client.write("QUIT\r\n", 6), -1);
    const TlsFilter::Failure& failure = client.failure();
    EXPECT_EQ(failure.kind, Kind::Certificate);
    EXPECT_EQ(failure.reason, c.reason);
    EXPECT_FALSE(failure.wrongVersionNumber);
    ASSERT_EQ(failure.certificate.size(), 5) << failure.certificate.join(u'\n').toStdString();
    EXPECT_EQ(failure.certificate[0], u"Subject: "_qs + c.subject);
    EXPECT_EQ(failure.certificate[1], u"Issuer: "_qs + c.issuer);
    ASSERT_TRUE(failure.certificate[2].startsWith(u"Not before: "_qs));
    ASSERT_TRUE(failure.certificate[3].startsWith(u"Not after: "_qs));
    const QDateTime notBefore = timeOnLine(failure.certificate[2]);
    const QDateTime notAfter = timeOnLine(failure.certificate[3]);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_LE(notBefore, now);
    if (c.certificate == Certificate::Expired) {
        EXPECT_LT(notAfter, now);
    } else {
        EXPECT_GT(notAfter, now.addYears(1));
    }
    EXPECT_EQ(failure.certificate[4], u"SHA-256: "_qs + fingerprintOf(ca->certificateFile(c.certificate)));
}

const QString kTestCa = u"CN=Quillpost Test CA"_qs;
const QString kLocalhost = u"CN=localhost"_qs;

INSTANTIATE_TEST_SUITE_P(
    EachFault, BadCertificate,
    ::testing::Values(
        BadCase{"expired", Certificate::Expired, u"localhost"_qs, u"certificate has expired"_qs, kLocalhost, kTestCa},
        BadCase{"other_name", Certificate::OtherName, u"localhost"_qs, u"hostname mismatch"_qs,
                u"CN=other.invalid"_qs, kTestCa},
        BadCase{"other_name_by_address", Certificate::OtherName, u"127.0.0.1"_qs, u"IP address mismatch"_qs,
                u"CN=other.invalid"_qs, kTestCa},
        BadCase{"good_certificate_other_address", Certificate::Good, u"127.0.0.100"_qs, u"IP address mismatch"_qs,
                kLocalhost, kTestCa},
        BadCase{"self_signed", Certificate::SelfSigned, u"localhost"_qs, u"self-signed certificate"_qs, kLocalhost,
                kLocalhost},
        BadCase{"unknown_ca", Certificate::UnknownCa, u"localhost"_qs, u"unable to get local issuer certificate"_qs,
                kLocalhost, u"CN=Unknown Test CA"_qs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TlsFilter, ExtraCaFileIsTrustedBesidesTheStore)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    for (Certificate which : {Certificate::UnknownCa, Certificate::Good}) {
        SCOPED_TRACE(TestCa::name(which).toStdString());
        const auto server = serverWith(*ca, which);
        TlsFilter client(u"localhost"_qs, ca->unknownCaFile());
        pump(client, *server);
        EXPECT_EQ(client.state(), State::Open) << client.failure().reason.toStdString();
    }
}

// The system's CAs as a desktop has them: no SSL_CERT_FILE, a folder of certificates named by the
// hash of their subject, read as a chain asks for one. The CA is trusted only when its file is
// there under its hash, so the folder is what was read.
TEST(TlsFilter, SystemFolderIsReadByHashWithoutABundleFile)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    QFile caFile(ca->caFile());
    ASSERT_TRUE(caFile.open(QIODevice::ReadOnly));
    const QByteArray pem = caFile.readAll();
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ASSERT_NE(certificate, nullptr);
    const QString hashName = QString::asprintf("%08lx.0", X509_subject_name_hash(certificate));
    X509_free(certificate);

    for (const bool hashed : {true, false}) {
        SCOPED_TRACE(hashed ? "the CA under its hash" : "an empty folder");
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (hashed) {
            ASSERT_TRUE(QFile::copy(ca->caFile(), folder.filePath(hashName)));
        }
        qunsetenv("SSL_CERT_FILE");
        qputenv("SSL_CERT_DIR", QFile::encodeName(folder.path()));
        const auto server = serverWith(*ca, Certificate::Good);
        TlsFilter client(u"localhost"_qs);
        pump(client, *server);
        ca->trustInThisProcess();
        EXPECT_EQ(client.state(), hashed ? State::Open : State::Failed) << client.failure().reason.toStdString();
        if (!hashed) {
            EXPECT_EQ(client.failure().kind, Kind::Certificate);
        }
    }
}

// What cannot work is known before a byte is sent.
TEST(TlsFilter, UnusableSettingsFailBeforeAnythingIsSent)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    QTemporaryDir folder;
    const QString garbage = folder.filePath(u"garbage.pem"_qs);
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a certificate\n");
    file.close();
    const QString unreadable = folder.filePath(u"unreadable.pem"_qs);
    ASSERT_TRUE(QFile::copy(ca->caFile(), unreadable));
    // A pipe would hold a reader until something writes to it, and 300 MB of junk would hold it
    // while it is parsed (sparse here, so it costs no disk).
    const QString pipe = folder.filePath(u"pipe.pem"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = folder.filePath(u"huge.pem"_qs);
    QFile hugeFile(huge);
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly));
    ASSERT_TRUE(hugeFile.resize(300LL * 1024 * 1024));
    hugeFile.close();
    // The CA first, then junk: the certificates before the junk still count.
    const QString withJunk = folder.filePath(u"with-junk.pem"_qs);
    QFile junk(withJunk);
    QFile caText(ca->caFile());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly) && caText.open(QIODevice::ReadOnly));
    junk.write(caText.readAll() + "trailing words\n");
    junk.close();
    {
        TlsFilter client(u"localhost"_qs, withJunk);
        EXPECT_EQ(client.handshake(), State::Handshaking);
    }
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));

    const struct
    {
        const char* name;
        QString host;
        QString caFile;
        Kind kind;
        QString reason;
    } cases[] = {
        {"missing CA file", u"localhost"_qs, folder.filePath(u"missing.pem"_qs), Kind::CaFile,
         u"No such file or directory"_qs},
        {"CA file without a certificate", u"localhost"_qs, garbage, Kind::CaFile, u"no certificate or crl found"_qs},
        {"CA file that is a pipe", u"localhost"_qs, pipe, Kind::CaFile, u"the CA file is not a regular file"_qs},
        {"CA file that is a folder", u"localhost"_qs, folder.path(), Kind::CaFile,
         u"the CA file is not a regular file"_qs},
        {"CA file of 300 MB", u"localhost"_qs, huge, Kind::CaFile,
         u"the CA file is larger than 4 MB, far more than any list of CAs"_qs},
        {"empty host", u" "_qs, QString(), Kind::Handshake, u"no server name to check the certificate against"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsFilter client(c.host, c.caFile);
        EXPECT_EQ(client.handshake(), State::Failed);
        EXPECT_EQ(client.failure().kind, c.kind);
        EXPECT_EQ(client.failure().reason, c.reason);
        EXPECT_EQ(client.pendingCiphertext(), 0);
    }
    // Root reads any file; the permission case only means something for other users.
    if (::geteuid() != 0) {
        TlsFilter client(u"localhost"_qs, unreadable);
        EXPECT_EQ(client.handshake(), State::Failed);
        EXPECT_EQ(client.failure().reason, u"Permission denied"_qs);
    }
}

TEST(TlsFilter, ServerSpeakingInClearSetsTheWrongVersionFlag)
{
    ASSERT_NE(trustedCa(), nullptr);
    TlsFilter client(u"localhost"_qs);
    ASSERT_EQ(client.handshake(), State::Handshaking);
    EXPECT_GT(client.takeCiphertext().size(), 0); // the ClientHello
    feed(client, "220 sink.test ESMTP\r\n");
    EXPECT_EQ(client.handshake(), State::Failed);
    EXPECT_EQ(client.failure().kind, Kind::Handshake);
    EXPECT_EQ(client.failure().reason, u"wrong version number"_qs);
    EXPECT_TRUE(client.failure().wrongVersionNumber);
    EXPECT_TRUE(client.failure().certificate.isEmpty());
}

TEST(TlsFilter, RefusesAServerLimitedToTls11)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    Handshake handshake(*ca, Certificate::Good, u"localhost"_qs, TLS1_1_VERSION);
    const TlsFilter& client = handshake.client;
    EXPECT_EQ(client.state(), State::Failed);
    EXPECT_EQ(client.failure().kind, Kind::Handshake);
    EXPECT_EQ(client.failure().reason, u"tlsv1 alert protocol version"_qs);
    EXPECT_FALSE(client.failure().wrongVersionNumber);
}

// How the server's side ends: a clean close after the last reply, the stream ending without one
// (during the handshake or after it), and bytes that are no TLS once it runs.
TEST(TlsFilter, TellsACleanCloseFromABrokenStream)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    const struct
    {
        const char* name;
        bool openFirst;
        std::function<void(TlsFilter&, MemoryTlsServer&)> end;
        State state;
        Kind kind;
        QString reason;
    } cases[] = {
        {"close_notify after the reply", true,
         [](TlsFilter&, MemoryTlsServer& server) {
             server.write("221 Bye\r\n");
             server.close();
         },
         State::Closed, Kind::None, QString()},
        {"stream ends after the reply", true,
         [](TlsFilter& client, MemoryTlsServer& server) {
             server.write("221 Bye\r\n");
             feed(client, server.takeCiphertext());
             client.feedEndOfStream();
         },
         State::Failed, Kind::Protocol, u"unexpected eof while reading"_qs},
        {"garbage after the reply", true,
         [](TlsFilter& client, MemoryTlsServer& server) {
             server.write("221 Bye\r\n");
             feed(client, server.takeCiphertext() + QByteArray(64, 'x'));
         },
         State::Failed, Kind::Protocol, u"wrong version number"_qs},
        {"stream ends during the handshake", false,
         [](TlsFilter& client, MemoryTlsServer&) { client.feedEndOfStream(); }, State::Failed, Kind::Handshake,
         u"unexpected eof while reading"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto server = serverWith(*ca, Certificate::Good);
        TlsFilter client(u"localhost"_qs);
        if (c.openFirst) {
            pump(client, *server);
            ASSERT_EQ(client.state(), State::Open);
        } else {
            client.handshake();
        }
        c.end(client, *server);
        feed(client, server->takeCiphertext());
        QByteArray plain;
        const State state = c.openFirst ? client.read(&plain) : client.handshake();
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(client.failure().kind, c.kind);
        EXPECT_EQ(client.failure().reason, c.reason);
        EXPECT_EQ(plain, c.openFirst ? QByteArray("221 Bye\r\n") : QByteArray());
    }
}

// Several MiB offered at once go in bounded pieces: writes stop taking plain text while the
// ciphertext waits, and the socket takes it in parts of its own size.
TEST(TlsFilter, LargeWriteGoesInBoundedPieces)
{
    const TestCa* ca = trustedCa();
    ASSERT_NE(ca, nullptr);
    Handshake handshake(*ca, Certificate::Good, u"localhost"_qs);
    auto& [server, client] = handshake;
    ASSERT_EQ(client.state(), State::Open);

    QByteArray message(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < message.size(); ++i) {
        message[i] = char('a' + (i * 7 + i / 4093) % 26);
    }
    constexpr qsizetype kSocketTakes = 100000;
    qsizetype offset = 0;
    qsizetype mostPending = 0;
    int refusals = 0;
    while (offset < message.size() || client.pendingCiphertext() > 0) {
        const qint64 left = message.size() - offset;
        const qint64 taken = left > 0 ? client.write(message.constData() + offset, left) : 0;
        ASSERT_GE(taken, 0);
        ASSERT_LE(taken, TlsFilter::kMaxPlaintextPerWrite);
        offset += taken;
        mostPending = std::max(mostPending, client.pendingCiphertext());
        if (taken == 0) {
            refusals += offset < message.size() ? 1 : 0;
            const QByteArrayView waiting = client.peekCiphertext();
            const qsizetype sent = std::min(waiting.size(), kSocketTakes);
            server->feed(waiting.first(sent));
            client.dropCiphertext(sent);
            server->advance();
        }
    }
    EXPECT_GT(refusals, 0);
    EXPECT_LT(mostPending, TlsFilter::kMaxPendingCiphertext + TlsFilter::kMaxPlaintextPerWrite + 1024);
    EXPECT_EQ(server->received().size(), message.size());
    EXPECT_TRUE(server->received() == message);
}

} // namespace
