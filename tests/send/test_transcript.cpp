// The transcript of a send: what the client said and heard, line by line, against scripted servers
// (some over TLS from the tests' own CA), with the offsets and the parts that change each run
// masked. No secret of a login may appear in it; a large message and a flood of replies keep it
// within its bounds.
#include "send/Transcript.h"
#include "send/TranscriptLog.h"
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_login_test.h"
#include "support/scripted_smtp_server.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Security = SendRequest::Security;

const char* const kAddress = loopback::kTranscript;
const QString kUser = u"alice@example.org"_qs;
const QString kPassword = u"app-password-7Qx!"_qs;

// Every form a password can take on the wire.
QStringList secretForms(const QString& secret)
{
    const QByteArray bytes = secret.toUtf8();
    const QByteArray plain = QByteArray(1, '\0') + kUser.toUtf8() + QByteArray(1, '\0') + bytes;
    return {secret, QString::fromLatin1(bytes.toBase64()), QString::fromLatin1(plain.toBase64())};
}

// The offsets, the date, the message id and the certificates' dates and fingerprints change every
// run; the rest of the text is exact.
QString masked(QString text)
{
    static const QList<std::pair<QRegularExpression, QString>> kMasks = {
        {QRegularExpression(uR"(^ *\d+ ms )"_qs, QRegularExpression::MultilineOption), u"N ms "_qs},
        {QRegularExpression(uR"(Date: .*)"_qs), u"Date: <date>"_qs},
        {QRegularExpression(uR"(Message-ID: <[0-9a-f]+@)"_qs), u"Message-ID: <<id>@"_qs},
        {QRegularExpression(uR"((Not before|Not after|SHA-256): .*)"_qs), u"\\1: <varies>"_qs},
        {QRegularExpression(uR"(TLS cipher: .*)"_qs), u"TLS cipher: <cipher>"_qs},
        {QRegularExpression(uR"(Message: \d+ bytes in \d+ lines)"_qs), u"Message: <size>"_qs},
    };
    for (const auto& [pattern, replacement] : kMasks) {
        text.replace(pattern, replacement);
    }
    return text;
}

const QList<QByteArray> kAfterHello = {"C", "S250 ok\r\n", "C", "S250 ok\r\n", "C", "S354 go on\r\n", "D",
                                       "S250 queued\r\n", "C", "S221 bye\r\n"};

const QString kMessage = uR"(N ms C: Date: <date>
N ms C: From: alice@example.org
N ms C: To: bob@example.net
N ms C: Subject:Hello
N ms C: Message-ID: <<id>@example.org>
N ms C: MIME-Version: 1.0
N ms C: Content-Type: text/plain; charset=UTF-8
N ms C: Content-Transfer-Encoding: 7bit
N ms -- Message: <size>, the end marker included (the text is not shown)
N ms S: 250 queued
N ms C: QUIT
N ms S: 221 bye
)"_qs;

const QString kTlsDetails = uR"(N ms -- TLS version: TLSv1.3
N ms -- TLS cipher: <cipher>
N ms -- Certificate 0 Subject: CN=localhost
N ms -- Certificate 0 Issuer: CN=Quillpost Test CA
N ms -- Certificate 0 Not before: <varies>
N ms -- Certificate 0 Not after: <varies>
N ms -- Certificate 0 SHA-256: <varies>
N ms -- Certificate check: passed
)"_qs;

struct Row
{
    const char* name;
    Security security;
    QList<QByteArray> script;
    // The whole transcript after its title, masked; "<tls>" stands for the TLS details.
    QString transcript;
    bool withLogin = false;
    QString to = u"bob@example.net"_qs;
    bool shortGreetingLimit = false;
};

std::vector<Row> rows()
{
    const QString connect = u"N ms -- Connecting to 127.0.0.195 port 2525\nN ms -- Connected to 127.0.0.195\n"_qs;
    const QString mail = u"N ms C: MAIL FROM:<alice@example.org>\nN ms S: 250 ok\nN ms C: RCPT TO:<bob@example.net>\n"
                         "N ms S: 250 ok\nN ms C: DATA\nN ms S: 354 go on\n"_qs;
    return {
        {"a plain send", Security::Automatic, QList<QByteArray>{"S220 ready\r\n", "C", "S250 hello\r\n"} + kAfterHello,
         connect + u"N ms S: 220 ready\nN ms C: HELO [127.0.0.1]\nN ms S: 250 hello\n"_qs + mail + kMessage
             + u"N ms == Status : Your e-mail is successfully sent.\n"_qs},
        {"STARTTLS and PLAIN", Security::StartTls,
         QList<QByteArray>{"S220 ready\r\n", "C", "S250-tls.test\r\n250 STARTTLS\r\n", "C", "S220 go ahead\r\n", "T",
                           "C", "S250-tls.test\r\n250 AUTH PLAIN\r\n", "C", "S235 2.7.0 ok\r\n"}
             + kAfterHello,
         connect
             + u"N ms S: 220 ready\nN ms C: EHLO [127.0.0.1]\nN ms S: 250-tls.test\nN ms S: 250 STARTTLS\n"
               "N ms C: STARTTLS\nN ms S: 220 go ahead\n<tls>N ms C: EHLO [127.0.0.1]\nN ms S: 250-tls.test\n"
               "N ms S: 250 AUTH PLAIN\nN ms C: AUTH PLAIN (hidden)\nN ms S: 235 2.7.0 ok\n"_qs
             + mail + kMessage + u"N ms == Status : Your e-mail is successfully sent.\n"_qs,
         true},
        {"LOGIN with its challenges decoded", Security::Tls,
         QList<QByteArray>{"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH LOGIN\r\n", "C",
                           "S334 VXNlcm5hbWU6\r\n", "C", "S334 UGFzc3dvcmQ6\r\n", "C", "S535 5.7.8 no\r\n"},
         connect
             + u"<tls>N ms S: 220 ready\nN ms C: EHLO [127.0.0.1]\nN ms S: 250-tls.test\nN ms S: 250 AUTH LOGIN\n"
               "N ms C: AUTH LOGIN\nN ms S: 334 VXNlcm5hbWU6\nN ms -- Challenge: Username:\nN ms C: (hidden)\n"
               "N ms S: 334 UGFzc3dvcmQ6\nN ms -- Challenge: Password:\nN ms C: (hidden)\nN ms S: 535 5.7.8 no\n"
               "N ms == The server refused the user name or password.\nN ms == \nN ms == 535 5.7.8 no\n"_qs,
         true},
        {"a refused recipient list", Security::Automatic,
         {"S220 ready\r\n", "C", "S250 hello\r\n", "C", "S250 ok\r\n", "C", "S550 5.1.1 no such user\r\n", "C",
          "S250 ok\r\n", "C", "S250 reset\r\n", "C", "S221 bye\r\n"},
         connect
             + u"N ms S: 220 ready\nN ms C: HELO [127.0.0.1]\nN ms S: 250 hello\nN ms C: MAIL FROM:<alice@example.org>\n"
               "N ms S: 250 ok\nN ms C: RCPT TO:<bob@example.net>\nN ms S: 550 5.1.1 no such user\n"
               "N ms C: RCPT TO:<carol@example.net>\nN ms S: 250 ok\nN ms C: RSET\nN ms S: 250 reset\nN ms C: QUIT\n"
               "N ms S: 221 bye\n"
               "N ms == The server refused these recipients, so the e-mail was sent to no one:\n"
               "N ms == bob@example.net: 550 5.1.1 no such user\n"_qs,
         false, u"bob@example.net, carol@example.net"_qs},
        {"a server that never greets", Security::Automatic, {},
         connect + u"N ms == SMTP Error : no reply from the server within 0.3 seconds (the greeting)\n"_qs, false,
         u"bob@example.net"_qs, true},
        {"a reply injected after STARTTLS's 220", Security::StartTls,
         {"S220 ready\r\n", "C", "S250-tls.test\r\n250 STARTTLS\r\n", "C", "S220 go ahead\r\n250 injected\r\n", "C"},
         connect
             + u"N ms S: 220 ready\nN ms C: EHLO [127.0.0.1]\nN ms S: 250-tls.test\nN ms S: 250 STARTTLS\n"
               "N ms C: STARTTLS\nN ms S: 220 go ahead\nN ms S: 250 injected\n"
               "N ms == The server sent data before encryption began; nothing was sent.\n"_qs},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

using TranscriptDialogue = ScriptedLoginTest<Row>;

TEST_P(TranscriptDialogue, ShowsEachLineAndNoSecret)
{
    const Row& row = GetParam();
    ASSERT_TRUE(listen(row.script, kAddress));
    host.security = row.security;
    host.to = row.to;
    if (row.withLogin) {
        host.user = kUser;
        host.password = kPassword;
    }
    if (row.shortGreetingLimit) {
        host.limits.set(SmtpWait::Greeting, 300ms);
    }

    host.send(loopback::withPort(kAddress));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }));

    const TranscriptLog& log = host.session().transcripts();
    ASSERT_EQ(log.count(), 1);
    const QString text = log.at(0).text();
    EXPECT_TRUE(text.startsWith(u"Send to "_qs + loopback::withPort(kAddress) + u" at "_qs)) << text.toStdString();
    QString expected = row.transcript;
    expected.replace(u"<tls>"_qs, kTlsDetails);
    EXPECT_EQ(masked(text.section(u'\n', 1)).toStdString(), expected.toStdString());
    for (const QString& form : secretForms(kPassword)) {
        EXPECT_FALSE(text.contains(form)) << "the transcript shows the password";
    }
}

INSTANTIATE_TEST_SUITE_P(Scripted, TranscriptDialogue, ::testing::ValuesIn(rows()), RowName());

// What a hostile or careless server sends cannot move the text about, and a long line is cut with
// its length said.
TEST(TranscriptText, EscapesWhatCannotBeSeenAndCutsLongLines)
{
    const struct
    {
        QByteArray bytes;
        QString shown;
    } cases[] = {
        {"250 ok", u"250 ok"_qs},
        {"250 a\rb\x1b[2Jc\x7f", u"250 a\\x0Db\\x1B[2Jc\\x7F"_qs},
        {"250 \xe2\x80\xae" "evil", u"250 \\u{202E}evil"_qs},
        {"250 caf\xc3\xa9", u"250 café"_qs},
        {QByteArray(1000, 'x'), QString(1000, u'x')},
        {QByteArray(1500, 'x'), QString(1000, u'x') + u"… (cut: the line has 1500 bytes)"_qs},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(Transcript::shown(item.bytes), item.shown) << item.bytes.left(40).toStdString();
    }
    // The client hands on the first bytes and the real length.
    EXPECT_EQ(Transcript::shown(QByteArray(1000, 'y'), 70000), QString(1000, u'y') + u"… (cut: the line has 70000 bytes)"_qs);
}

TEST(TranscriptBounds, EntriesPerSendAndSendsPerRun)
{
    TranscriptLog log;
    int begun = 0;
    QObject::connect(&log, &TranscriptLog::sendBegun, [&] { ++begun; });
    log.add(Transcript::Direction::Sent, "before any send");
    EXPECT_EQ(log.count(), 0);
    for (int send = 1; send <= 12; ++send) {
        log.begin(u"server-%1"_qs.arg(send));
    }
    EXPECT_EQ(begun, 12);
    ASSERT_EQ(log.count(), TranscriptLog::kKeptSends);
    EXPECT_EQ(log.at(0).server(), u"server-12"_qs);
    EXPECT_EQ(log.at(9).server(), u"server-3"_qs);

    for (int line = 0; line < 2500; ++line) {
        log.add(Transcript::Direction::Received, "250-flood");
    }
    log.end(u"SMTP Error : 421 bye\r\n"_qs);
    log.add(Transcript::Direction::Received, "after the end");
    const Transcript& newest = log.at(0);
    EXPECT_EQ(newest.entries().size(), Transcript::kMaxEntries);
    EXPECT_EQ(newest.more(), 500);
    const QStringList lines = newest.lines();
    ASSERT_EQ(lines.size(), Transcript::kMaxEntries + 2);
    EXPECT_EQ(lines.at(Transcript::kMaxEntries), u"… 500 more"_qs);
    EXPECT_TRUE(lines.constLast().endsWith(u"== SMTP Error : 421 bye"_qs)) << lines.constLast().toStdString();
    EXPECT_TRUE(log.text().startsWith(u"Send to server-12 at "_qs));
}

// A large message adds one line, never its text; a server that floods replies leaves a bounded
// transcript and still its ending.
TEST(TranscriptBounds, LargeMessageAndFloodOfReplies)
{
    const QByteArray flood = "S" + QByteArray("220-hello\r\n").repeated(100000) + "220 ready\r\n";
    struct Case
    {
        const char* name;
        QList<QByteArray> script;
        QString message;
    } cases[] = {
        {"10 MiB message", QList<QByteArray>{"S220 ready\r\n", "C", "S250 hello\r\n"} + kAfterHello,
         QString(64, u'm').append(u'\n').repeated(10 * 1024 * 1024 / 65)},
        {"100,000 reply lines", {flood, "C", "S250 hello\r\n", "C"}, u"Hi Bob"_qs},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ScriptedSmtpServer server(item.script);
        ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kTranscriptLarge)));
        SessionRecorder host;
        host.message = item.message;
        host.send(loopback::withPort(loopback::kTranscriptLarge));
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000));
        const Transcript& send = host.session().transcripts().at(0);
        EXPECT_LE(send.entries().size(), Transcript::kMaxEntries);
        EXPECT_TRUE(send.hasEnded());
        const QString text = send.text();
        EXPECT_FALSE(text.contains(u"mmmm"_qs)) << "the message's text is in the transcript";
        if (item.message.size() > 1000) {
            EXPECT_EQ(send.more(), 0);
            EXPECT_LT(send.entries().size(), 40);
            EXPECT_EQ(text.count(u"-- Message: "_qs), 1);
            // Counted from what the server received: the header's first byte to the end marker's last.
            const QByteArray wire = server.received();
            const qsizetype begin = wire.indexOf("Date: ");
            const QByteArray message = wire.mid(begin, wire.indexOf("\r\n.\r\n", begin) + 5 - begin);
            EXPECT_TRUE(text.contains(u"-- Message: %1 bytes in %2 lines,"_qs.arg(message.size()).arg(message.count('\n'))))
                << text.toStdString();
        } else {
            EXPECT_GT(send.more(), 0);
        }
        EXPECT_LT(text.size(), 3 * 1024 * 1024);
    }
}

} // namespace
