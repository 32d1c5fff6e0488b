// The whole dialogue through the real socket layer and event loop, against a scripted server on a
// loopback port, the server typed as "address:port". Each row: what the server plays, the exact
// bytes the client must send, the status lines in order, and the message boxes.
#include "platform/notification_windows.h"
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_smtp_server.h"
#include "support/session_recorder.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

const QString kAddress = QString::fromLatin1(loopback::kSmtpScripted);
const QString kServer = loopback::withPort(loopback::kSmtpScripted);

// The client's side of a whole send; "<date>" and "<id>" stand for the parts that change.
const QByteArray kWholeSend = R"(HELO [127.0.0.1]
MAIL FROM:<alice@example.org>
RCPT TO:<bob@example.net>
DATA
Date: <date>
From: alice@example.org
To: bob@example.net
Subject:Hello
Message-ID: <<id>@example.org>
MIME-Version: 1.0
Content-Type: text/plain; charset=UTF-8
Content-Transfer-Encoding: 7bit

Hi Bob
.
QUIT
)";

QByteArray crlf(QByteArray text)
{
    return text.replace("\n", "\r\n");
}

// The wire up to and including the line that starts with `lastLine`.
QByteArray wireUpTo(const QByteArray& lastLine)
{
    const QByteArray wire = "\r\n" + crlf(kWholeSend);
    const qsizetype at = wire.indexOf("\r\n" + lastLine);
    return wire.mid(2, wire.indexOf("\r\n", at + 2));
}

QByteArray withPlaceholders(QByteArray wire)
{
    static const QRegularExpression date(
        uR"(Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}\r\n)"_qs);
    static const QRegularExpression id(uR"(Message-ID: <[0-9a-f]{32}@)"_qs);
    QString text = QString::fromUtf8(wire);
    text.replace(date, u"Date: <date>\r\n"_qs);
    text.replace(id, u"Message-ID: <<id>@"_qs);
    return text.toUtf8();
}

const QStringList kConnected = {u"Status : Connecting to "_qs + kServer, u"Status : Connected"_qs};
const QStringList kAllSteps = kConnected + QStringList{
    u"Status : Sending your name"_qs,
    u"Status : Sending your e-mail address"_qs,
    u"Status : Sending recipient e-mail address : "_qs,
    u"Status : Sending subject"_qs,
    u"Status : Sending message"_qs,
    u"Status : Quitting"_qs,
};
const QString kSent = u"Status : Your e-mail is successfully sent."_qs;
const QString kReady = u"Status : Ready to e-mail"_qs;
const QString kLineBreak = u"Server, addresses and subject must each be on one line."_qs;

QString box(const QString& text)
{
    return u"SMTP Error|SMTP Error : "_qs + text;
}

// A box of the window's own, refusing a request before anything is connected.
QString refusal(const QString& text)
{
    return u"Quillpost|"_qs + text;
}

// A reply that came before what it would answer was sent.
QString outOfTurn(const QString& reply)
{
    return box(reply + u"\nThe server replied before it was asked, so the send was stopped."_qs);
}

QStringList firstSteps(qsizetype count)
{
    return kAllSteps.mid(0, 2 + count);
}

// The normal script, with the given greeting and replies.
QList<QByteArray> normalScript(QList<QByteArray> greeting = {"S220 ready\r\n"},
                               QByteArray ok = "S250 ok\r\n", QByteArray go = "S354 go on\r\n")
{
    return greeting + QList<QByteArray>{"C", ok, "C", ok, "C", ok, "C", go, "D", ok, "C", "S221 bye\r\n"};
}

// However a send ended, nothing of its connection is left (the socket closed, its notification
// window gone) and no secret of its login is held until the next send.
void expectNothingLeft(const SmtpClient& client)
{
    EXPECT_FALSE(win32::NotificationWindows::instance().isLive(client.socketWindow()));
    EXPECT_EQ(win32::getsockname(client.socketHandle(), nullptr, nullptr), win32::SOCKET_ERROR);
    EXPECT_EQ(win32::WSAGetLastError(), ENOTSOCK) << "socket " << client.socketHandle() << " is still open";
    EXPECT_FALSE(client.holdsSecrets());
}

struct Row
{
    const char* name;
    QList<QByteArray> script;
    QByteArray wire;
    QStringList statusLines;
    QStringList boxes;
    bool readyAtEnd = true; // every ending leaves the window ready again
    QString from = u"alice@example.org"_qs;
    QString to = u"bob@example.net"_qs;
    QString subject = u"Hello"_qs;
    QString cc;
    QString bcc;
};

std::vector<Row> rows()
{
    const QByteArray all = crlf(kWholeSend);
    return {
        {"normal dialogue", normalScript(), all, kAllSteps + QStringList{kSent}, {}},
        {"multi-line greeting in one receive", normalScript({"S220-first\r\n220 second\r\n"}), all,
         kAllSteps + QStringList{kSent}, {}},
        {"multi-line greeting in two receives", normalScript({"S220-first\r\n", "S220 second\r\n"}),
         all, kAllSteps + QStringList{kSent}, {}},
        {"reply split mid-line",
         {"S22", "S0 rea", "Sdy\r\n", "C", "S250 o", "Sk\r\n", "C", "S2", "S50 ok\r", "S\n", "C",
          "S250 ok\r\n", "C", "S354 go on\r\n", "D", "S250 ok\r\n", "C", "S221 bye\r\n"},
         all, kAllSteps + QStringList{kSent}, {}},
        // The client sends one command at a time: a second reply in the same receive answers what
        // was not yet sent.
        {"reply to MAIL FROM before it was sent",
         {"S220 ready\r\n", "C", "S250 hi\r\n250 sender ok\r\n", "C"}, wireUpTo("MAIL FROM"),
         firstSteps(2) + QStringList{kReady}, {outOfTurn(u"250 sender ok"_qs)}},
        {"354 and an early 250 in one write",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go ahead\r\n250 early\r\n", "D", "S554 rejected\r\n"},
         wireUpTo("DATA"), firstSteps(3) + QStringList{kReady}, {outOfTurn(u"250 early"_qs)}},
        {"multi-line reply whose codes differ",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go on\r\n", "D", "S250-ok\r\n554 rejected\r\n"},
         wireUpTo("."), firstSteps(5) + QStringList{kReady}, {box(u"250-ok\r\n554 rejected\r\n"_qs)}},
        {"a stray reply and the 221 in one receive after QUIT",
         normalScript().mid(0, normalScript().size() - 1) + QList<QByteArray>{"S250 what\r\n221 bye\r\n"},
         all, kAllSteps + QStringList{kSent}, {}},
        {"code-only replies", normalScript({"S220\r\n"}, "S250\r\n", "S354\r\n"), all,
         kAllSteps + QStringList{kSent}, {}},
        {"bare LF line ends", normalScript({"S220 ready\n"}, "S250 ok\n", "S354 go on\n"), all,
         kAllSteps + QStringList{kSent}, {}},
        {"421 as greeting", {"S421 busy\r\n"}, "", kConnected + QStringList{kReady},
         {box(u"421 busy\r\n"_qs)}},
        {"554 multi-line after HELO", {"S220 ready\r\n", "C", "S554-no\r\n554 go away\r\n"},
         wireUpTo("HELO"), firstSteps(1) + QStringList{kReady}, {box(u"554-no\r\n554 go away\r\n"_qs)}},
        {"554 after RCPT TO",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S554 no such user\r\n"},
         wireUpTo("RCPT TO"), firstSteps(3) + QStringList{kReady}, {box(u"554 no such user\r\n"_qs)}},
        {"421 after the message",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go on\r\n", "D", "S421 shutting down\r\n"},
         wireUpTo("."), firstSteps(5) + QStringList{kReady}, {box(u"421 shutting down\r\n"_qs)}},
        // 251 ("will forward") takes a recipient; to any other command it is no success.
        {"251 to MAIL FROM is not positive", {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S251 forwarded\r\n"},
         wireUpTo("MAIL FROM"), firstSteps(2) + QStringList{kReady}, {box(u"251 forwarded\r\n"_qs)}},
        {"251 to RCPT TO takes the recipient",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S251 user not local; will forward\r\n",
          "C", "S354 go on\r\n", "D", "S250 ok\r\n", "C", "S221 bye\r\n"},
         all, kAllSteps + QStringList{kSent}, {}},
        {"221 before QUIT", {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S221 bye\r\n"},
         wireUpTo("MAIL FROM"), firstSteps(2) + QStringList{kReady}, {box(u"221 bye\r\n"_qs)}},
        {"positive reply after QUIT",
         normalScript().mid(0, normalScript().size() - 1) + QList<QByteArray>{"S250 what\r\n", "S221 bye\r\n"},
         all, kAllSteps + QStringList{kSent}, {}},
        {"non-numeric reply", {"Shello there\r\n"}, "", kConnected + QStringList{kReady},
         {box(u"hello there\r\n"_qs)}},
        {"fourth character not space or hyphen", {"S220 ready\r\n", "C", "S250/ok\r\n"},
         wireUpTo("HELO"), firstSteps(1) + QStringList{kReady}, {box(u"250/ok\r\n"_qs)}},
        {"bytes after a reply that ended the dialogue are dropped",
         {"S220 ready\r\n", "C", "S554 no\r\n250 ok\r\n"}, wireUpTo("HELO"),
         firstSteps(1) + QStringList{kReady}, {box(u"554 no\r\n"_qs)}},
        {"server closes without a last reply", {"S220 ready\r\n", "C", "X"}, wireUpTo("HELO"),
         firstSteps(1) + QStringList{u"Status : Connection Closed"_qs}, {}, true},
        {"server closes after a last reply", {"S220 ready\r\n", "C", "S421 closing\r\n", "X"},
         wireUpTo("HELO"), firstSteps(1) + QStringList{kReady}, {box(u"421 closing\r\n"_qs)}},
        // A code that is positive only for another command ends the send.
        {"354 to HELO", {"S220 ready\r\n", "C", "S354 go on\r\n"}, wireUpTo("HELO"),
         firstSteps(1) + QStringList{kReady}, {box(u"354 go on\r\n"_qs)}},
        {"220 to RCPT TO",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S220 again\r\n"},
         wireUpTo("RCPT TO"), firstSteps(3) + QStringList{kReady}, {box(u"220 again\r\n"_qs)}},
        {"250 to DATA",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S250 ok\r\n"},
         wireUpTo("DATA"), firstSteps(3) + QStringList{kReady}, {box(u"250 ok\r\n"_qs)}},
        {"250 as greeting", {"S250 hello\r\n"}, "", kConnected + QStringList{kReady},
         {box(u"250 hello\r\n"_qs)}},
        {"354 after the message",
         {"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n", "C",
          "S354 go on\r\n", "D", "S354 more\r\n"},
         wireUpTo("."), firstSteps(5) + QStringList{kReady}, {box(u"354 more\r\n"_qs)}},
        // Line breaks never reach a dialogue: the request is refused before anything is connected.
        {"line break in the sender", normalScript(), "", {}, {refusal(kLineBreak)}, true,
         u"alice@example.org\r\nRCPT TO:<eve@x>"_qs},
        {"line break in the recipient", normalScript(), "", {}, {refusal(kLineBreak)}, true,
         u"alice@example.org"_qs, u"bob@example.net\nDATA"_qs},
        {"line break in the subject", normalScript(), "", {}, {refusal(kLineBreak)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hi\rBcc: eve@x"_qs},
        // Nor do control characters or a local part that no server could read: the box names the
        // entry, its controls shown.
        {"NUL in the sender", normalScript(), "", {},
         {refusal(u"\u201Cann\u2400x@example.org\u201D is not an e-mail address."_qs)}, true,
         u"ann"_qs + QChar(u'\0') + u"x@example.org"_qs},
        {"line separator in a recipient", normalScript(), "", {},
         {refusal(u"\u201Cbob@example.net\uFFFDX-Evil:x@example.net\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"carol@example.net, bob@example.net\u2028X-Evil:x@example.net"_qs},
        {"malformed local part in a recipient", normalScript(), "", {},
         {refusal(u"\u201Cbob..x@example.net\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"bob..x@example.net"_qs},
        // Format characters make an address read as another (a right-to-left override shows
        // "yl.finance@bank.com"), or vanish on the way (a soft hyphen in a domain): refused in every
        // field, the box showing each as a mark where it stands.
        {"right-to-left override in a recipient", normalScript(), "", {},
         {refusal(u"\u201C\uFFFDmoc.knab@ecnanif.ly\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"\u202Emoc.knab@ecnanif.ly"_qs},
        {"zero-width space in the sender", normalScript(), "", {},
         {refusal(u"\u201Cal\uFFFDice@example.org\u201D is not an e-mail address."_qs)}, true,
         u"al\u200Bice@example.org"_qs},
        {"soft hyphen in the domain of a Cc", normalScript(), "", {},
         {refusal(u"\u201Ccarol@exam\uFFFDple.net\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hello"_qs, u"carol@exam\u00ADple.net"_qs},
        {"byte order mark in a Bcc", normalScript(), "", {},
         {refusal(u"\u201CEve <\uFFFDeve@example.net>\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hello"_qs, QString(), u"Eve <\uFEFFeve@example.net>"_qs},
        {"tag character beyond the BMP in a recipient", normalScript(), "", {},
         {refusal(u"\u201Cbob\uFFFD@example.net\u201D is not an e-mail address."_qs)}, true,
         u"alice@example.org"_qs, u"carol@example.net; bob\U000E0041@example.net"_qs},
        // Control characters in the subject would reach every reader's screen as typed; a tab is text.
        {"escape sequence and NUL in the subject", normalScript(), "", {},
         {refusal(u"The subject \u201CHi\u2400\u241B[2J\u201D holds a control character."_qs)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hi"_qs + QChar(u'\0') + u"\x1b[2J"_qs},
        {"DEL in the subject", normalScript(), "", {},
         {refusal(u"The subject \u201CHi\u2421\u201D holds a control character."_qs)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hi\x7f"_qs},
        {"C1 control in the subject", normalScript(), "", {},
         {refusal(u"The subject \u201CHi\uFFFDthere\u201D holds a control character."_qs)}, true,
         u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hi\u009Bthere"_qs},
        {"tab in the subject goes out", normalScript(), QByteArray(all).replace("Subject:Hello", "Subject:Hi\tthere"),
         kAllSteps + QStringList{kSent}, {}, true, u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hi\tthere"_qs},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

class Dialogue : public ::testing::TestWithParam<Row>
{
};

TEST_P(Dialogue, WireStatusAndBoxes)
{
    const Row& row = GetParam();
    ScriptedSmtpServer server(row.script);
    ASSERT_TRUE(server.listen(kAddress));
    SessionRecorder host;
    host.from = row.from;
    host.to = row.to;
    host.subject = row.subject;
    host.cc = row.cc;
    host.bcc = row.bcc;

    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] {
        return host.statusLines.size() >= row.statusLines.size() && host.boxes.size() >= row.boxes.size()
            && (server.connectionEnded() || row.statusLines.isEmpty());
    })) << host.statusLines.join(u'\n').toStdString();
    SessionRecorder::waitFor([] { return false; }, 100); // anything that should not come has time to come

    EXPECT_EQ(withPlaceholders(server.received()).toStdString(), row.wire.toStdString());
    EXPECT_EQ(host.statusLines, row.statusLines);
    EXPECT_EQ(host.boxes, SessionRecorder::withLog(row.boxes));
    EXPECT_EQ(host.isReady(), row.readyAtEnd);
    EXPECT_EQ(server.hadClient(), !row.statusLines.isEmpty());
    expectNothingLeft(host.client());
}

INSTANTIATE_TEST_SUITE_P(Scripted, Dialogue, ::testing::ValuesIn(rows()),
                         RowName());

// What the server field takes, and the boxes that refuse the rest before anything is connected.
TEST(ServerField, RefusedTextsNameTheFault)
{
    const QString port = u"The port must be a number from 1 to 65535."_qs;
    const auto name = [](const QString& text) {
        return refusal(u"\u201C"_qs + text + u"\u201D is not a server name or address."_qs);
    };
    const std::pair<QString, QString> rows[] = {
        {u"127.0.0.9:0"_qs, refusal(port)},
        {u"127.0.0.9:65536"_qs, refusal(port)},
        {u"127.0.0.9:"_qs, refusal(port)},
        {u"mail.example:smtp"_qs, refusal(port)},
        {u"mail.example:+25"_qs, refusal(port)},
        {u"mail_relay.example"_qs, name(u"mail_relay.example"_qs)},
        {u"mail..example"_qs, name(u"mail..example"_qs)},
        {u".example"_qs, name(u".example"_qs)},
        {u"mail example"_qs, name(u"mail example"_qs)},
        {u"::1::25"_qs, name(u"::1::25"_qs)},
        {u"[::1"_qs, name(u"[::1"_qs)},
        {u"[::1]25"_qs, name(u"[::1]25"_qs)},
        {u"[mail.example]"_qs, name(u"[mail.example]"_qs)},
        {u"[::1]:0"_qs, refusal(port)},
        {u":25"_qs, name(u":25"_qs)},
        // Numeric forms the resolver reads as another address than a person does.
        {u"2130706478"_qs, name(u"2130706478"_qs)},
        {u"127.1"_qs, name(u"127.1"_qs)},
        {u"0x7f.1:25"_qs, name(u"0x7f.1:25"_qs)},
        {u"010.0.0.1"_qs, name(u"010.0.0.1"_qs)},
        {u"127.0.0.0x9"_qs, name(u"127.0.0.0x9"_qs)},
        {u"127.0.0.256"_qs, name(u"127.0.0.256"_qs)},
        {u"127.0.0.9."_qs, name(u"127.0.0.9."_qs)},
    };
    for (const auto& [text, expected] : rows) {
        SessionRecorder host;
        host.send(u"  "_qs + text + u" "_qs);
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return !host.boxes.isEmpty(); })) << text.toStdString();
        EXPECT_EQ(host.boxes, QStringList{expected}) << text.toStdString();
        EXPECT_TRUE(host.statusLines.isEmpty()) << text.toStdString();
        EXPECT_TRUE(host.isReady());
    }
}

// A dotted quad is an address and a name with a letter in any label a name, however many digits
// it holds.
TEST(ServerField, DottedQuadsAndNamesWithDigitsAreTaken)
{
    for (const QString& text : {u"127.0.0.9"_qs, u"10.0.0.255:2526"_qs, u"0.0.0.0"_qs, u"1e100.example"_qs,
                                u"mail.0x7f"_qs, u"123.example."_qs}) {
        SendRequest::Problem problem;
        const auto request =
            SendRequest::build({text, u"a@b.example"_qs, u"c@d.example"_qs, u"s"_qs}, nullptr, &problem);
        EXPECT_TRUE(request.has_value()) << text.toStdString();
    }
}

// IPv6 addresses, bare or in brackets with a port, reach the request in their shortest form.
TEST(ServerField, Ipv6AddressesAreTaken)
{
    const std::tuple<QString, QString, int> rows[] = {
        {u"::1"_qs, u"::1"_qs, 25},
        {u"[::1]"_qs, u"::1"_qs, 25},
        {u"[::1]:2526"_qs, u"::1"_qs, 2526},
        {u"2001:DB8:0:0:0:0:0:1"_qs, u"2001:db8::1"_qs, 25},
        {u"[::ffff:127.0.0.9]:587"_qs, u"::ffff:127.0.0.9"_qs, 587},
    };
    for (const auto& [text, host, port] : rows) {
        SendRequest::Problem problem;
        const auto request =
            SendRequest::build({text, u"a@b.example"_qs, u"c@d.example"_qs, u"s"_qs}, nullptr, &problem);
        ASSERT_TRUE(request.has_value()) << text.toStdString();
        EXPECT_EQ(request->address.host, host) << text.toStdString();
        EXPECT_EQ(request->address.port, port) << text.toStdString();
        EXPECT_EQ(request->server, text);
    }
}

// A name beyond ASCII is looked up as its A-label; the status line keeps the name as typed.
TEST(ServerField, NameBeyondAsciiIsLookedUpAsItsALabel)
{
    SendRequest::Problem problem;
    const auto request = SendRequest::build({u" b\u00FCcher.invalid:587 "_qs, u"a@b.example"_qs, u"c@d.example"_qs, u"s"_qs},
                                            nullptr, &problem);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->address.host, u"xn--bcher-kva.invalid"_qs);
    EXPECT_EQ(request->address.port, 587);
    EXPECT_EQ(request->server, u"b\u00FCcher.invalid:587"_qs);

    SessionRecorder host;
    host.send(u"b\u00FCcher.invalid"_qs);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.statusLines.size() == 2; }));
    EXPECT_EQ(host.statusLines, (QStringList{u"Status : Connecting to b\u00FCcher.invalid"_qs,
                                             u"Status : Cannot resolve b\u00FCcher.invalid"_qs}));
}

} // namespace

namespace {

// Automatic protection follows the port; a mode chosen by hand is kept whatever the port.
TEST(ServerField, AutomaticSecurityFollowsThePort)
{
    using Security = SendRequest::Security;
    const std::tuple<QString, Security, Security> rows[] = {
        {u"mail.example"_qs, Security::Automatic, Security::None},
        {u"mail.example:465"_qs, Security::Automatic, Security::Tls},
        {u"mail.example:587"_qs, Security::Automatic, Security::StartTls},
        {u"mail.example:2525"_qs, Security::Automatic, Security::None},
        {u"mail.example:465"_qs, Security::None, Security::None},
        {u"mail.example:587"_qs, Security::Tls, Security::Tls},
        {u"mail.example:25"_qs, Security::StartTls, Security::StartTls},
    };
    for (const auto& [server, chosen, effective] : rows) {
        SendRequest::Problem problem;
        std::optional<SendRequest> request
            = SendRequest::build({server, u"a@b.example"_qs, u"c@d.example"_qs, u"s"_qs}, nullptr, &problem);
        ASSERT_TRUE(request.has_value());
        request->security = chosen;
        EXPECT_EQ(request->effectiveSecurity(), effective) << server.toStdString() << " " << int(chosen);
    }
}

} // namespace
