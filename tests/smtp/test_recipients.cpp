// Several recipients and international addresses against scripted servers: the exact bytes the
// client sends (decrypted where TLS was made), the boxes, and whether a send ends ready. All or
// nothing: one refused recipient means RSET and QUIT and a box naming every refused address.
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_wire.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include "send/SendWords.h"

#include <gtest/gtest.h>

namespace {

using Security = SendRequest::Security;

const QString kAddress = QString::fromLatin1(loopback::kRecipientsScripted);
const QString kServer = loopback::withPort(loopback::kRecipientsScripted);
const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

// The message after DATA, with the To header and the Message-ID's domain given.
QByteArray message(const QByteArray& to, const QByteArray& idDomain = "example.org")
{
    return "Date: <date>\nFrom: alice@" + idDomain + "\nTo: " + to + "\nSubject:Hello\nMessage-ID: <<id>@"
        + idDomain
        + ">\nMIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 7bit\n\n"
          "Hi Bob\n.\nQUIT\n";
}

struct Row
{
    const char* name;
    QString to;
    QList<QByteArray> script;
    QByteArray wire; // LF for CR LF
    QStringList boxes;
    bool sent;
    QString from = u"alice@example.org"_qs;
};

std::vector<Row> plainRows()
{
    const QByteArray start = "HELO [127.0.0.1]\nMAIL FROM:<alice@example.org>\n";
    const QByteArray threeRcpts =
        "RCPT TO:<ann@example.net>\nRCPT TO:<bob@example.net>\nRCPT TO:<carl@example.net>\n";
    const QList<QByteArray> head = greetingToMailFrom();
    return {
        {"three recipients, a quoted name with a comma, a trailing comma",
         uR"("Smith, Ann" <ann@example.net>; bob@example.net,Carl <carl@example.net>,)"_qs,
         acceptingScript(3),
         start + threeRcpts + "DATA\n"
             + message(R"("Smith, Ann" <ann@example.net>, bob@example.net, Carl <carl@example.net>)"),
         {},
         true},
        {"names in angle brackets: every address goes out",
         u"Sales <sales@example.net>, Support <support@example.net>"_qs,
         acceptingScript(2),
         start + "RCPT TO:<sales@example.net>\nRCPT TO:<support@example.net>\nDATA\n"
             + message("Sales <sales@example.net>, Support <support@example.net>"),
         {},
         true},
        {"one refused in the middle: RSET and QUIT, nothing sent",
         u"ann@example.net, bob@example.net, carl@example.net"_qs,
         head
             + QList<QByteArray>{"C", "S250 ok\r\n", "C", "S550 5.1.1 no such user\r\n", "C", "S250 ok\r\n",
                                 "C", "S250 reset\r\n", "C", "S221 bye\r\n"},
         start + threeRcpts + "RSET\nQUIT\n",
         {refusedBox({u"bob@example.net: 550 5.1.1 no such user"_qs})},
         false},
        {"two refused, one in a reply of several lines",
         u"ann@example.net, bob@example.net, carl@example.net"_qs,
         head
             + QList<QByteArray>{"C", "S450-4.2.1 over quota\r\n450 4.2.1 try later\r\n", "C", "S250 ok\r\n",
                                 "C", "S553 not here\r\n", "C", "S250 reset\r\n", "C", "S221 bye\r\n"},
         start + threeRcpts + "RSET\nQUIT\n",
         {refusedBox({u"ann@example.net: 450-4.2.1 over quota 450 4.2.1 try later"_qs,
                      u"carl@example.net: 553 not here"_qs})},
         false},
        {"a server that hangs up on RSET still leaves the box",
         u"ann@example.net, bob@example.net"_qs,
         head + QList<QByteArray>{"C", "S550 no\r\n", "C", "S250 ok\r\n", "C", "X"},
         start + "RCPT TO:<ann@example.net>\nRCPT TO:<bob@example.net>\nRSET\n",
         {refusedBox({u"ann@example.net: 550 no"_qs})},
         false},
        {"421 to a recipient ends the send at once",
         u"ann@example.net, bob@example.net, carl@example.net"_qs,
         head + QList<QByteArray>{"C", "S250 ok\r\n", "C", "S421 shutting down\r\n"},
         start + "RCPT TO:<ann@example.net>\nRCPT TO:<bob@example.net>\n",
         {u"SMTP Error|SMTP Error : 421 shutting down\r\n"_qs},
         false},
        {"domains beyond ASCII go as A-labels, names as encoded words",
         u"B\u00FCcher <info@b\u00FCcher.example>"_qs,
         acceptingScript(1),
         "HELO [127.0.0.1]\nMAIL FROM:<alice@xn--bcher-kva.example>\nRCPT "
         "TO:<info@xn--bcher-kva.example>\nDATA\n"
             + message("=?UTF-8?B?"
                           + QByteArray("B\xC3\xBC"
                                        "cher")
                                 .toBase64()
                           + "?= <info@xn--bcher-kva.example>",
                       "xn--bcher-kva.example"),
         {},
         true,
         u"alice@b\u00FCcher.example"_qs},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

// Runs a send against the script; the server's received bytes with placeholders.
QByteArray runSend(SessionRecorder& host, ScriptedSmtpServer& server)
{
    host.send(kServer);
    EXPECT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }))
        << host.statusLines.join(u'\n').toStdString();
    return withPlaceholders(server.received());
}

class PlainDialogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(PlainDialogue, WireAndBoxes)
{
    const Row& row = GetParam();
    ScriptedSmtpServer server(row.script);
    ASSERT_TRUE(server.listen(kAddress));
    SessionRecorder host;
    host.from = row.from;
    host.to = row.to;
    const QByteArray wire = runSend(host, server);
    EXPECT_EQ(wire.toStdString(), crlf(row.wire).toStdString());
    EXPECT_EQ(host.boxes, SessionRecorder::withLog(row.boxes));
    EXPECT_EQ(host.status == kSent, row.sent);
}

INSTANTIATE_TEST_SUITE_P(Scripted, PlainDialogue, ::testing::ValuesIn(plainRows()),
                         RowName());

// Refused before anything is connected: the box names the entry, and no server hears of it.
TEST(RecipientsRefusedBeforeConnecting, BoxNamesTheFault)
{
    QStringList many;
    for (int i = 1; i <= 101; ++i) {
        many.append(u"r%1@example.net"_qs.arg(i));
    }
    const std::tuple<QString, QString, QString> rows[] = {
        {u"alice@example.org"_qs, u"ann@example.net, , bob@example.net"_qs,
         u"The recipients have an empty entry after \u201Cann@example.net\u201D; remove the extra comma or "
         u"semicolon."_qs},
        {u"alice@example.org"_qs, u"ann@example.net; bob"_qs,
         u"\u201Cbob\u201D is not an e-mail address."_qs},
        {u"alice@example.org"_qs, many.join(u','), u"An e-mail can go to at most 100 recipients at once."_qs},
        {u"alice@example.org, eve@example.org"_qs, u"bob@example.net"_qs,
         u"The sender field takes one address."_qs},
        {u"alice@example.org"_qs, u"J\u00FCrgen <j\u00FCrgen@example.net>"_qs,
         u"j\u00FCrgen@example.net\n\nThis address needs a server that accepts international addresses; "
         u"choose a security mode other than the plain one."_qs},
    };
    ScriptedSmtpServer server({"S220 ready\r\n", "C"});
    ASSERT_TRUE(server.listen(kAddress));
    for (const auto& [from, to, box] : rows) {
        SCOPED_TRACE(to.left(60).toStdString());
        SessionRecorder host;
        host.from = from;
        host.to = to;
        host.send(kServer);
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return !host.boxes.isEmpty(); }));
        EXPECT_EQ(host.boxes, QStringList{u"Quillpost|"_qs + box});
        EXPECT_TRUE(host.statusLines.isEmpty());
        EXPECT_TRUE(host.isReady());
    }
    EXPECT_FALSE(server.hadClient());
}

// However many recipients are refused and however long their replies, the box stays readable: a
// line for each of the first twenty, each shortened, and a count of the rest.
TEST(RecipientsRefusedBox, StaysBounded)
{
    SmtpOutcome outcome;
    outcome.kind = SmtpOutcome::Kind::RecipientsRefused;
    for (int i = 1; i <= 25; ++i) {
        outcome.refusals.append(
            {u"r%1@example.net"_qs.arg(i), u"550-"_qs + QString(1000, u'x') + u"\r\n550 no\r\n"_qs});
    }
    const QStringList lines = SendWords::errorBox(outcome, kServer).split(u'\n');
    ASSERT_EQ(lines.size(), 22);
    EXPECT_TRUE(lines.at(1).startsWith(u"r1@example.net: 550-xxx"_qs)) << lines.at(1).toStdString();
    for (const QString& line : lines) {
        EXPECT_LE(line.size(), 302);
    }
    EXPECT_EQ(lines.last(), u"\u2026 and 5 more."_qs);

    const QString field = u"\"open quote "_qs + QString(5000, u'y');
    const QString box = SendWords::refusal(SendRequest::Problem::NotAnAddress, kServer, field);
    EXPECT_LT(box.size(), 300);
}

// A local part beyond ASCII over TLS: MAIL FROM says SMTPUTF8 where the server offers it, and the
// send ends before MAIL FROM where it does not (EHLO without it, or HELO after EHLO failed).
struct TlsRow
{
    const char* name;
    QString to;
    QList<QByteArray> afterEhlo; // the server's part from its reply to EHLO on
    QByteArray wire;
    QStringList boxes;
};

std::vector<TlsRow> tlsRows()
{
    const QByteArray ehlo = "EHLO [127.0.0.1]\n";
    const QByteArray jurgen = "j\xC3\xBCrgen@example.net";
    const QList<QByteArray> rest = {"C", "S250 ok\r\n",     "C", "S250 ok\r\n", "C", "S354 go on\r\n",
                                    "D", "S250 queued\r\n", "C", "S221 bye\r\n"};
    const QString noSmtpUtf8 =
        u"SMTP Error|The server does not accept international addresses (SMTPUTF8)."_qs;
    return {
        {"offered and needed",
         u"J\u00FCrgen <j\u00FCrgen@example.net>"_qs,
         QList<QByteArray>{"S250-tls.test\r\n250-8BITMIME\r\n250 SMTPUTF8\r\n"} + rest,
         ehlo + "MAIL FROM:<alice@example.org> SMTPUTF8\nRCPT TO:<" + jurgen + ">\nDATA\n",
         {}},
        {"offered and not needed",
         u"bob@example.net"_qs,
         QList<QByteArray>{"S250-tls.test\r\n250 SMTPUTF8\r\n"} + rest,
         ehlo + "MAIL FROM:<alice@example.org>\nRCPT TO:<bob@example.net>\nDATA\n",
         {}},
        {"needed and not offered",
         u"j\u00FCrgen@example.net"_qs,
         {"S250-tls.test\r\n250 8BITMIME\r\n"},
         ehlo,
         {noSmtpUtf8}},
        {"needed after HELO",
         u"j\u00FCrgen@example.net"_qs,
         {"S502 no EHLO\r\n", "C", "S250 hi\r\n"},
         ehlo + "HELO [127.0.0.1]\n",
         {noSmtpUtf8}},
    };
}

void PrintTo(const TlsRow& row, std::ostream* out)
{
    *out << row.name;
}

// Named apart from the TLS dialogue's own table, which shares this folder's test program.
class RecipientsOverTls : public ::testing::TestWithParam<TlsRow>
{
};

TEST_P(RecipientsOverTls, SmtpUtf8WhereOffered)
{
    const TlsRow& row = GetParam();
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    ca->trustInThisProcess();
    ScriptedSmtpServer server(QList<QByteArray>{"T", "S220 ready\r\n", "C"} + row.afterEhlo);
    server.useCertificate(ca->certificateFile(TestCa::Certificate::Good),
                          ca->keyFile(TestCa::Certificate::Good));
    ASSERT_TRUE(server.listen(kAddress));
    SessionRecorder host;
    host.security = Security::Tls;
    host.to = row.to;
    const QByteArray wire = runSend(host, server);
    EXPECT_TRUE(wire.startsWith(crlf(row.wire))) << wire.toStdString();
    if (!row.boxes.isEmpty()) {
        EXPECT_EQ(wire.toStdString(), crlf(row.wire).toStdString());
    }
    EXPECT_EQ(host.boxes, SessionRecorder::withLog(row.boxes));
    EXPECT_EQ(host.status == kSent, row.boxes.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Scripted, RecipientsOverTls, ::testing::ValuesIn(tlsRows()),
                         RowName());

} // namespace
