// Encrypted sending against scripted servers that misbehave, each row checking the exact bytes the
// client sent (decrypted where TLS was made), the status lines and the box. The server's TLS side is
// Qt's, with certificates from the tests' own CA, which the client trusts through SSL_CERT_FILE.
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"
#include "support/trusted_ca_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Security = SendRequest::Security;
using Certificate = TestCa::Certificate;

const char* const kAddress = loopback::kTlsDialogue;
const QString kServer = loopback::withPort(kAddress);
// The client names itself by the address of its end of the connection.
const QByteArray kLiteral = "[127.0.0.1]";

const QString kConnecting = u"Status : Connecting to "_qs + kServer;
const QString kConnected = u"Status : Connected"_qs;
const QString kName = u"Status : Sending your name"_qs;
const QString kEncryption = u"Status : Starting encryption"_qs;
const QString kReady = u"Status : Ready to e-mail"_qs;
const QString kSent = u"Status : Your e-mail is successfully sent."_qs;
const QStringList kMailSteps = {u"Status : Sending your e-mail address"_qs,
                                u"Status : Sending recipient e-mail address : "_qs,
                                u"Status : Sending subject"_qs, u"Status : Sending message"_qs,
                                u"Status : Quitting"_qs, kSent};

QString box(const QString& text)
{
    return u"SMTP Error|"_qs + text;
}

// The rest of a dialogue after the server has taken EHLO or HELO: sender to QUIT.
const QList<QByteArray> kRestOfSend = {"S250 hello\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
                                       "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"};

struct Row
{
    const char* name;
    Security security;
    QList<QByteArray> script;
    // The start of what the client sent, decrypted where TLS was made; "<literal>" is its address.
    QByteArray wire;
    QStringList statusLines;
    // The box's text, or its start where its end holds a certificate's details.
    QString box;
    Certificate certificate = Certificate::Good;
    bool wholeWire = true; // false: `wire` is only the start of what was sent
};

std::vector<Row> rows()
{
    const QByteArray ehlo = "EHLO <literal>\r\n";
    const QByteArray upToData = ehlo + "MAIL FROM:<alice@example.org>\r\nRCPT TO:<bob@example.net>\r\nDATA\r\n";
    const QStringList encrypted = {kConnecting, kConnected, kEncryption, kName};
    const QString outOfTurn = u"\nThe server replied before it was asked, so the send was stopped."_qs;
    return {
        // Replies that cannot answer what the client sent, decrypted from one record.
        {"reply to MAIL FROM before it was sent", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250 hello\r\n250 sender ok\r\n", "C"},
         ehlo + "MAIL FROM:<alice@example.org>\r\n", encrypted + kMailSteps.mid(0, 1) + QStringList{kReady},
         box(u"SMTP Error : 250 sender ok"_qs + outOfTurn)},
        {"354 and an early 250 in one write", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250 hello\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go ahead\r\n250 early\r\n", "D", "S554 rejected\r\n"},
         upToData, encrypted + kMailSteps.mid(0, 2) + QStringList{kReady},
         box(u"SMTP Error : 250 early"_qs + outOfTurn)},
        {"multi-line reply whose codes differ", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250 hello\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go ahead\r\n", "D", "S250-ok\r\n554 rejected\r\n"},
         upToData, encrypted + kMailSteps.mid(0, 4) + QStringList{kReady},
         box(u"SMTP Error : 250-ok\r\n554 rejected\r\n"_qs), Certificate::Good, false},
        {"STARTTLS missing from EHLO", Security::StartTls,
         {"S220 ready\r\n", "C", "S250-tls.test\r\n250-SIZE 1000\r\n250 8BITMIME\r\n", "C"}, ehlo,
         {kConnecting, kConnected, kName, kReady},
         box(u"The server offers no encryption; nothing was sent."_qs)},
        {"220 to STARTTLS with a second reply in the same write", Security::StartTls,
         {"S220 ready\r\n", "C", "S250-tls.test\r\n250 STARTTLS\r\n", "C", "S220 go ahead\r\n250 injected\r\n", "C"},
         ehlo + "STARTTLS\r\n", {kConnecting, kConnected, kName, kEncryption, kReady},
         box(u"The server sent data before encryption began; nothing was sent."_qs)},
        {"502 to EHLO where STARTTLS is needed", Security::StartTls,
         {"S220 ready\r\n", "C", "S502 no EHLO here\r\n", "C"}, ehlo, {kConnecting, kConnected, kName, kReady},
         box(u"SMTP Error : 502 no EHLO here\r\n"_qs)},
        {"502 to EHLO over TLS falls back to HELO", Security::Tls,
         QList<QByteArray>{"T", "S220 ready\r\n", "C", "S502 no EHLO here\r\n", "C"} + kRestOfSend,
         ehlo + "HELO <literal>\r\nMAIL FROM:<alice@example.org>\r\n",
         QStringList{kConnecting, kConnected, kEncryption, kName} + kMailSteps, QString(), Certificate::Good, false},
        {"STARTTLS then EHLO again and the whole send", Security::StartTls,
         QList<QByteArray>{"S220 ready\r\n", "C", "S250-tls.test\r\n250 STARTTLS\r\n", "C", "S220 go ahead\r\n", "T",
                           "C", "S250-tls.test\r\n250 AUTH PLAIN\r\n"}
             + kRestOfSend.mid(1),
         ehlo + "STARTTLS\r\n" + ehlo + "MAIL FROM:<alice@example.org>\r\n",
         QStringList{kConnecting, kConnected, kName, kEncryption, kName} + kMailSteps, QString(), Certificate::Good,
         false},
        {"expired certificate", Security::Tls, {"T", "S220 ready\r\n"}, "", {kConnecting, kConnected, kEncryption, kReady},
         box(u"The certificate of "_qs + kServer + u" was not accepted: certificate has expired. Nothing was sent."_qs),
         Certificate::Expired},
        {"certificate for another name", Security::Tls, {"T", "S220 ready\r\n"}, "",
         {kConnecting, kConnected, kEncryption, kReady},
         box(u"The certificate of "_qs + kServer + u" was not accepted: "_qs), Certificate::OtherName},
        {"self-signed certificate", Security::Tls, {"T", "S220 ready\r\n"}, "",
         {kConnecting, kConnected, kEncryption, kReady},
         box(u"The certificate of "_qs + kServer + u" was not accepted: self-signed certificate"_qs),
         Certificate::SelfSigned},
        {"certificate from an unknown CA", Security::Tls, {"T", "S220 ready\r\n"}, "",
         {kConnecting, kConnected, kEncryption, kReady},
         box(u"The certificate of "_qs + kServer + u" was not accepted: unable to get local issuer certificate"_qs),
         Certificate::UnknownCa},
        {"server closes during the handshake", Security::Tls, {"X"}, "", {kConnecting, kConnected, kEncryption, kReady},
         box(u"Encryption could not be started with "_qs + kServer + u": "_qs)},
        {"TLS expected, the server speaks in clear", Security::Tls, {"S220 ready in clear\r\n"}, "",
         {kConnecting, kConnected, kEncryption, kReady},
         box(u"Encryption could not be started with "_qs + kServer
             + u": wrong version number.\nThe server may expect STARTTLS (port 587) rather than TLS (port 465)."_qs),
         Certificate::Good, false},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

using TlsDialogue = TrustedCaTest<Row>;

TEST_P(TlsDialogue, WireStatusAndBox)
{
    const Row& row = GetParam();
    ScriptedSmtpServer server(row.script);
    server.useCertificate(ca->certificateFile(row.certificate), ca->keyFile(row.certificate));
    ASSERT_TRUE(server.listen(QString::fromLatin1(kAddress)));
    SessionRecorder host;
    host.security = row.security;

    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }))
        << host.statusLines.join(u'\n').toStdString();
    SessionRecorder::waitFor([] { return false; }, 100);

    QByteArray wire = row.wire;
    wire.replace("<literal>", kLiteral);
    if (row.wholeWire) {
        EXPECT_EQ(server.received().toStdString(), wire.toStdString());
    } else {
        EXPECT_TRUE(server.received().startsWith(wire)) << server.received().toStdString();
    }
    EXPECT_EQ(host.statusLines, row.statusLines);
    if (row.box.isEmpty()) {
        EXPECT_EQ(host.boxes, QStringList());
    } else {
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes.constFirst().startsWith(SessionRecorder::withoutLineEnds(row.box)))
            << host.boxes.constFirst().toStdString();
    }
    if (row.box.contains(u"certificate"_qs)) {
        // The box shows which certificate it was.
        for (const char* line : {"Subject: ", "Issuer: ", "Not before: ", "Not after: ", "SHA-256: "}) {
            EXPECT_TRUE(host.boxes.constFirst().contains(QString::fromLatin1(line))) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scripted, TlsDialogue, ::testing::ValuesIn(rows()),
                         RowName());

} // namespace

namespace {

// A CA file that would hold whoever reads it (a pipe with no writer, 300 MB of junk) ends the send
// at once with a box that names the fault; the window is ready again, and the server never saw a
// handshake begin.
TEST(TlsDialogueCaFile, UnreadableCaFileEndsTheSendWithABox)
{
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    ca->trustInThisProcess();
    QTemporaryDir folder;
    const QString pipe = folder.filePath(u"pipe.pem"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString huge = folder.filePath(u"huge.pem"_qs);
    QFile hugeFile(huge);
    ASSERT_TRUE(hugeFile.open(QIODevice::WriteOnly) && hugeFile.resize(300LL * 1024 * 1024));
    hugeFile.close();

    const std::pair<QString, QString> rows[] = {
        {pipe, u"the CA file is not a regular file"_qs},
        {huge, u"the CA file is larger than 4 MB, far more than any list of CAs"_qs},
    };
    for (const auto& [caFile, reason] : rows) {
        SCOPED_TRACE(reason.toStdString());
        ScriptedSmtpServer server({"T", "S220 ready\r\n"});
        server.useCertificate(ca->certificateFile(Certificate::Good), ca->keyFile(Certificate::Good));
        ASSERT_TRUE(server.listen(QString::fromLatin1(kAddress)));
        SessionRecorder host;
        host.security = Security::Tls;
        host.caFile = caFile;

        host.send(kServer);
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && !host.boxes.isEmpty(); }));
        EXPECT_EQ(host.boxes,
                  QStringList{SessionRecorder::withLog(box(u"Encryption could not be started with "_qs + kServer
                                                     + u": "_qs + reason + u'.'))});
        EXPECT_FALSE(server.encrypted());
    }
}

} // namespace
