// Cc and Bcc: every address of To, Cc and Bcc goes into the envelope once, in that order; the
// header shows To and Cc as typed and no Bcc address anywhere. Scripted servers give the exact bytes
// and the boxes; aiosmtpd shows what a real server receives. Skips only where aiosmtpd is missing.
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/smtp_servers.h"
#include "support/smtp_wire.h"
#include "support/session_recorder.h"

#include "message/StringMessageSource.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

using Problem = SendRequest::Problem;

const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

// The bytes from MAIL FROM to QUIT: the RCPTs, then the message with the given recipient lines
// (LF for CR LF).
QByteArray wire(const QByteArrayList& rcpts, const QByteArray& recipientHeader)
{
    QByteArray out = "HELO [127.0.0.1]\nMAIL FROM:<alice@example.org>\n";
    for (const QByteArray& rcpt : rcpts) {
        out += "RCPT TO:<" + rcpt + ">\n";
    }
    return out + "DATA\nDate: <date>\nFrom: alice@example.org\n" + recipientHeader
        + "Subject:Hello\nMessage-ID: <<id>@example.org>\nMIME-Version: 1.0\n"
          "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 7bit\n\nHi Bob\n.\nQUIT\n";
}

struct Row
{
    const char* name;
    QString to;
    QString cc;
    QString bcc;
    QList<QByteArray> script;
    QByteArray wire; // LF for CR LF
    QStringList boxes;
    bool sent;
};

std::vector<Row> rows()
{
    const QList<QByteArray> head = greetingToMailFrom();
    const QByteArray mailFrom = "HELO [127.0.0.1]\nMAIL FROM:<alice@example.org>\n";
    return {
        {"To Cc and Bcc: every one in the envelope, Bcc in no header",
         u"Ann <ann@example.net>"_qs,
         u"Carl <carl@example.net>; dora@example.net"_qs,
         u"eve@example.net, \"Fay, F.\" <fay@example.net>"_qs,
         acceptingScript(5),
         wire({"ann@example.net", "carl@example.net", "dora@example.net", "eve@example.net", "fay@example.net"},
              "To: Ann <ann@example.net>\nCc: Carl <carl@example.net>, dora@example.net\n"),
         {},
         true},
        {"Bcc only: an empty group stands for the To field",
         QString(),
         QString(),
         u"eve@example.net, fay@example.net"_qs,
         acceptingScript(2),
         wire({"eve@example.net", "fay@example.net"}, "To: undisclosed-recipients:;\n"),
         {},
         true},
        {"Cc only: no To field, which RFC 5322 leaves optional",
         u"  "_qs,
         u"carl@example.net"_qs,
         QString(),
         acceptingScript(1),
         wire({"carl@example.net"}, "Cc: carl@example.net\n"),
         {},
         true},
        {"an address given twice goes out once; the header keeps what was typed",
         u"ann@example.net, Ann <ann@EXAMPLE.net>"_qs,
         u"carl@example.net, ann@example.net"_qs,
         u"carl@Example.NET, Ann@example.net"_qs,
         acceptingScript(3),
         // A local part is the mailbox's own to read: "Ann" and "ann" may differ.
         wire({"ann@example.net", "carl@example.net", "Ann@example.net"},
              "To: ann@example.net, Ann <ann@EXAMPLE.net>\nCc: carl@example.net, ann@example.net\n"),
         {},
         true},
        {"one Bcc refused: nothing sent, the box names the field of each line",
         u"ann@example.net"_qs,
         u"carl@example.net"_qs,
         u"eve@example.net"_qs,
         head
             + QList<QByteArray>{"C", "S250 ok\r\n", "C", "S250 ok\r\n", "C", "S550 5.1.1 no such user\r\n",
                                 "C", "S250 reset\r\n", "C", "S221 bye\r\n"},
         mailFrom + "RCPT TO:<ann@example.net>\nRCPT TO:<carl@example.net>\nRCPT TO:<eve@example.net>\nRSET\nQUIT\n",
         {refusedBox({u"Bcc: eve@example.net: 550 5.1.1 no such user"_qs})},
         false},
        {"To and Cc refused",
         u"ann@example.net"_qs,
         u"carl@example.net"_qs,
         u"eve@example.net"_qs,
         head
             + QList<QByteArray>{"C", "S550 no ann\r\n", "C", "S450 later\r\n", "C", "S250 ok\r\n", "C",
                                 "S250 reset\r\n", "C", "S221 bye\r\n"},
         mailFrom + "RCPT TO:<ann@example.net>\nRCPT TO:<carl@example.net>\nRCPT TO:<eve@example.net>\nRSET\nQUIT\n",
         {refusedBox({u"To: ann@example.net: 550 no ann"_qs, u"Cc: carl@example.net: 450 later"_qs})},
         false},
        {"a lone Bcc refused still names its field",
         QString(),
         QString(),
         u"eve@example.net"_qs,
         head + QList<QByteArray>{"C", "S550 no\r\n", "C", "S250 reset\r\n", "C", "S221 bye\r\n"},
         mailFrom + "RCPT TO:<eve@example.net>\nRSET\nQUIT\n",
         {refusedBox({u"Bcc: eve@example.net: 550 no"_qs})},
         false},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class CopiesDialogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(CopiesDialogue, WireAndBoxes)
{
    const Row& row = GetParam();
    ScriptedSmtpServer server(row.script);
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kCopiesScripted)));
    SessionRecorder host;
    host.to = row.to;
    host.cc = row.cc;
    host.bcc = row.bcc;
    host.send(loopback::withPort(loopback::kCopiesScripted));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }))
        << host.statusLines.join(u'\n').toStdString();
    const QByteArray received = withPlaceholders(server.received());
    EXPECT_EQ(received.toStdString(), crlf(row.wire).toStdString());
    EXPECT_EQ(host.boxes, SessionRecorder::withLog(row.boxes));
    EXPECT_EQ(host.status == kSent, row.sent);
    // Nothing after DATA names a blind copy.
    const qsizetype data = received.indexOf("DATA\r\n");
    EXPECT_EQ(data >= 0, row.sent);
    for (const QString& bcc : row.bcc.split(u',', Qt::SkipEmptyParts)) {
        EXPECT_TRUE(data < 0 || !received.mid(data).contains(bcc.trimmed().toUtf8())) << bcc.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Scripted, CopiesDialogue, ::testing::ValuesIn(rows()), RowName());

// What the request makes of the three fields before anything is connected.
std::optional<SendRequest> build(const QString& to, const QString& cc, const QString& bcc, Problem* problem,
                                 QString* detail,
                                 SendRequest::Security security = SendRequest::Security::Automatic)
{
    SendRequest::Fields fields{u"mail.example:25"_qs, u"alice@example.org"_qs, to, u"Hi"_qs, security};
    fields.cc = cc;
    fields.bcc = bcc;
    return SendRequest::build(fields, std::make_unique<StringMessageSource>(u"x"_qs), problem, detail);
}

QString addresses(int first, int count)
{
    QStringList list;
    for (int i = first; i < first + count; ++i) {
        list.append(u"r%1@example.net"_qs.arg(i));
    }
    return list.join(u',');
}

TEST(CopiesRequest, ProblemsOfTheThreeFields)
{
    struct Case
    {
        const char* name;
        QString to, cc, bcc;
        Problem problem;
        QString detail;
        SendRequest::Security security = SendRequest::Security::Automatic;
    };
    const Case cases[] = {
        {"all three empty: To names the recipients", u" "_qs, QString(), u"  "_qs, Problem::NotAnAddress, QString()},
        {"To empty beside a Bcc", QString(), QString(), u"eve@example.net"_qs, Problem::None, QString()},
        {"a bad Cc entry is named", u"ann@example.net"_qs, u"carl@example.net; carl"_qs, QString(),
         Problem::NotAnAddress, u"carl"_qs},
        {"an empty Bcc entry", u"ann@example.net"_qs, QString(), u"eve@example.net,,fay@example.net"_qs,
         Problem::EmptyRecipient, u"eve@example.net"_qs},
        {"a line break in Bcc", u"ann@example.net"_qs, QString(), u"eve@example.net\r\nRCPT TO:<x@y>"_qs,
         Problem::LineBreak, QString()},
        {"100 in all three together", addresses(1, 40), addresses(41, 40), addresses(81, 20), Problem::None,
         QString()},
        {"101 in all three together", addresses(1, 40), addresses(41, 40), addresses(81, 21),
         Problem::TooManyRecipients, QString()},
        {"101 typed, 100 once each", addresses(1, 100), QString(), u"r1@example.net"_qs, Problem::None,
         QString()},
        {"a Bcc beyond ASCII on the plain path", u"ann@example.net"_qs, QString(), u"j\u00FCrgen@example.net"_qs,
         Problem::NeedsInternational, u"j\u00FCrgen@example.net"_qs, SendRequest::Security::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem problem;
        QString detail;
        const std::optional<SendRequest> request = build(c.to, c.cc, c.bcc, &problem, &detail, c.security);
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(detail, c.detail);
        EXPECT_EQ(request.has_value(), c.problem == Problem::None);
    }
}

TEST(CopiesRequest, EnvelopeFieldsAndHeaderValues)
{
    Problem problem;
    QString detail;
    const std::optional<SendRequest> request =
        build(u"ann@example.net"_qs, u"B\u00FCcher <info@b\u00FCcher.example>"_qs,
              u"ann@example.net, eve@example.net"_qs, &problem, &detail);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->to, u"ann@example.net"_qs);
    EXPECT_EQ(request->cc, u"B\u00FCcher <info@xn--bcher-kva.example>"_qs);
    EXPECT_EQ(request->recipientAddresses,
              (QStringList{u"ann@example.net"_qs, u"info@xn--bcher-kva.example"_qs, u"eve@example.net"_qs}));
    EXPECT_EQ(request->recipientFields,
              (QList<RecipientField>{RecipientField::To, RecipientField::Cc, RecipientField::Bcc}));
    EXPECT_TRUE(request->hasCopies());

    // A Bcc that repeats To is no copy: the send is a plain one, and its refusals read as always.
    const std::optional<SendRequest> plain =
        build(u"ann@example.net"_qs, QString(), u"ann@example.net"_qs, &problem, &detail);
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->hasCopies());
}

// aiosmtpd receives for every address; the bytes it got after DATA hold no Bcc address, and a Bcc it
// refuses stops the whole send.
TEST(CopiesRealServer, EveryAddressReceivesAndNoBccInTheMessage)
{
    const QString address = QString::fromLatin1(loopback::kCopiesAiosmtpd);
    QString why;
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    const QStringList blind = {u"eve@example.net"_qs, u"fay@example.net"_qs, u"Fay"_qs};
    struct Send
    {
        QString to, cc, bcc;
        QStringList rcptTos;
        QString toHeader;
        QString ccHeader;
    };
    const Send sends[] = {
        {u"Ann <ann@example.net>"_qs, u"carl@example.net"_qs, u"eve@example.net, Fay <fay@example.net>, ann@example.net"_qs,
         {u"ann@example.net"_qs, u"carl@example.net"_qs, u"eve@example.net"_qs, u"fay@example.net"_qs},
         u"Ann <ann@example.net>"_qs,
         u"carl@example.net"_qs},
        {QString(), QString(), u"eve@example.net; Fay <fay@example.net>"_qs,
         {u"eve@example.net"_qs, u"fay@example.net"_qs},
         u"undisclosed-recipients:;"_qs,
         QString()},
    };
    int n = 0;
    for (const Send& send : sends) {
        SCOPED_TRACE(send.bcc.toStdString());
        ++n;
        SessionRecorder host;
        host.to = send.to;
        host.cc = send.cc;
        host.bcc = send.bcc;
        host.send(loopback::withPort(loopback::kCopiesAiosmtpd));
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
        EXPECT_EQ(host.boxes, QStringList());
        EXPECT_EQ(host.status, kSent);
        ASSERT_TRUE(server->waitForMessages(n));
        const QJsonObject info = server->info(n);
        EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(), QJsonArray::fromStringList(send.rcptTos));
        EXPECT_EQ(info[u"to"_qs].toString(), send.toHeader);
        EXPECT_EQ(info[u"cc"_qs].toString(), send.ccHeader);
        EXPECT_EQ(info[u"defects"_qs].toArray(), QJsonArray());
        const QByteArray raw = server->raw(n);
        ASSERT_FALSE(raw.isEmpty());
        // No Bcc field in the header; the letters may well stand in the random Message-ID.
        QByteArray header = raw;
        header.replace("\r\n", "\n");
        const qsizetype headerEnd = header.indexOf("\n\n");
        ASSERT_GT(headerEnd, 0);
        for (const QByteArray& line : header.left(headerEnd).split('\n')) {
            EXPECT_FALSE(line.trimmed().toLower().startsWith("bcc:")) << line.toStdString();
        }
        for (const QString& hidden : blind) {
            EXPECT_FALSE(raw.contains(hidden.toUtf8())) << hidden.toStdString();
        }
    }

    SmtpServerProcess::Options options;
    options.refusedRecipients = {u"eve@example.net"_qs};
    server.reset();
    server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, loopback::kPort, options, &why);
    ASSERT_TRUE(server) << why.toStdString();
    SessionRecorder host;
    host.to = u"ann@example.net"_qs;
    host.bcc = u"eve@example.net"_qs;
    host.send(loopback::withPort(loopback::kCopiesAiosmtpd));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 30000)) << host.status.toStdString();
    EXPECT_EQ(
        host.boxes,
        QStringList{SessionRecorder::withLog(refusedBox({u"Bcc: eve@example.net: 550 5.1.1 <eve@example.net>: "
                                                   u"Recipient address rejected"_qs}))});
    // QUIT has been answered, so the server has seen the whole session: no DATA came.
    EXPECT_EQ(server->savedCount(), 0);
}

} // namespace
