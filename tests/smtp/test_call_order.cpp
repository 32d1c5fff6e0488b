// The order of the platform calls for a start, a restart and a close, recorded from a real run.
#include "support/held_port.h"
#include "support/loopback_addresses.h"
#include "support/recording_api.h"
#include "support/session_recorder.h"
#include "support/text_printer.h"

#include "send/SendWords.h"
#include "smtp/OverflowError.h"
#include "smtp/SmtpClient.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kAddress = QString::fromLatin1(loopback::kSmtpRefused);

// A port of kAddress (and ::1) this program holds without listening. Sends that the tests below
// answer themselves go there, so a mail server of the machine's own never gets a byte; only the
// call order of a dotted address with no port names port 25, and that start is closed at once.
const HeldPort& held()
{
    static const HeldPort port(loopback::kSmtpRefused);
    return port;
}

QString refusing()
{
    return held().server();
}

// Numbers that change from run to run, replaced by names: S1 and W1 for the first socket and window.
QStringList named(QStringList calls, const QList<QPair<std::int32_t, QString>>& names)
{
    for (QString& call : calls) {
        for (const auto& [number, name] : names) {
            call.replace(QRegularExpression(u"(?<=[(,])"_qs + QString::number(number) + u"(?=[,)])"_qs), name);
        }
    }
    return calls;
}

QStringList startCalls(const QString& previousSocket, const QString& previousWindow, const QString& socket,
                       const QString& window, const QString& message, const QString& wndproc,
                       const QString& client, int port = 25)
{
    return {
        u"WSAStartup(514)"_qs,
        u"closesocket(%1)"_qs.arg(previousSocket),
        u"socket(2,1,6)"_qs,
        u"DestroyWindow(%1)"_qs.arg(previousWindow),
        u"CreateWindowExA(0,STATIC,SOCKET_WINDOW,0,0,0,0,0,0,0,4194304,null)"_qs,
        u"SetWindowLongA(%1,-4,%2)"_qs.arg(window, wndproc),
        u"SetWindowLongPtrA(%1,-21,%2)"_qs.arg(window, client),
        u"RegisterWindowMessageA(%1.WinsockMessage)"_qs.arg(QString::fromStdString(win32::appExeName())),
        u"WSAAsyncSelect(%1,%2,%3,63)"_qs.arg(socket, window, message),
        u"inet_addr(%1)"_qs.arg(kAddress),
        u"htons(%1)"_qs.arg(port),
        u"connect(%1,2:%2:%3,16)"_qs.arg(socket).arg(port).arg(kAddress),
    };
}

// What a press of Send Mail hands the client for the server text.
SendRequest request(const QString& server)
{
    SendRequest::Problem problem;
    std::optional<SendRequest> built = SendRequest::build(
        {server, u"alice@example.org"_qs, u"bob@example.net"_qs, u"Hello"_qs}, nullptr, &problem);
    EXPECT_TRUE(built.has_value()) << server.toStdString();
    return std::move(*built);
}

// Hands the client a reply as its socket would: one FD_READ whose recv brings the bytes.
void receive(RecordingApi& api, const SmtpClient& client, const QByteArray& bytes)
{
    api.onRecv = [bytes](win32::SOCKET) { return bytes; };
    SmtpConnection::SocketWindowProc(client.socketWindow(), win32::UINT(client.winsockMessage()),
                                     client.socketHandle(), win32::FD_READ);
    api.onRecv = nullptr;
}

TEST(CallOrder, StartRestartAndClose)
{
    SessionRecorder host;
    SmtpClient& client = host.client();
    RecordingApi api;
    const QString wndproc = RecordingApi::pointerText(&SmtpConnection::SocketWindowProc);
    const QString self = RecordingApi::pointerText(&client.connection());

    client.start(request(kAddress));
    const std::int32_t s1 = client.socketHandle();
    const std::int32_t w1 = client.socketWindow();
    const QString m = QString::number(client.winsockMessage());
    // The first start closes socket 0 and destroys window 0, which the platform refuses harmlessly.
    EXPECT_EQ(named(api.calls, {{s1, u"S1"_qs}, {w1, u"W1"_qs}}),
              startCalls(u"0"_qs, u"0"_qs, u"S1"_qs, u"W1"_qs, m, wndproc, self));

    api.clear();
    client.start(request(refusing()));
    const std::int32_t s2 = client.socketHandle();
    const std::int32_t w2 = client.socketWindow();
    EXPECT_NE(s2, s1);
    EXPECT_NE(w2, w1);
    EXPECT_EQ(named(api.calls, {{s1, u"S1"_qs}, {w1, u"W1"_qs}, {s2, u"S2"_qs}, {w2, u"W2"_qs}}),
              startCalls(u"S1"_qs, u"W1"_qs, u"S2"_qs, u"W2"_qs, m, wndproc, self, held().port()));
    EXPECT_EQ(QString::number(client.winsockMessage()), m);

    api.clear();
    client.stop();
    client.stop(); // a second close, as a Stop after an error makes, changes nothing
    EXPECT_EQ(named(api.calls, {{s2, u"S2"_qs}, {w2, u"W2"_qs}}),
              (QStringList{u"DestroyWindow(W2)"_qs, u"closesocket(S2)"_qs, u"DestroyWindow(W2)"_qs,
                           u"closesocket(S2)"_qs}));
    EXPECT_EQ(client.socketHandle(), s2); // closing leaves the handles as they are
    EXPECT_EQ(client.socketWindow(), w2);
}

// Two clients side by side: each notification window leads to its own client.
TEST(CallOrder, EachWindowLeadsToItsOwnClient)
{
    SessionRecorder first;
    SessionRecorder second;
    first.send(refusing());
    second.send(refusing());
    RecordingApi api;
    receive(api, second.client(), "554 no\r\n");
    EXPECT_EQ(first.status, u"Status : Connecting to "_qs + refusing());
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(second.status, u"Status : Ready to e-mail"_qs);
}

// A name is looked up off the GUI thread after the same start; its answer then brings a socket of
// the address's family for each address tried, until one connects or none is left.
TEST(CallOrder, HostNamesAreLookedUpAsynchronouslyAndEachAddressGetsASocket)
{
    // Both addresses refuse on a port this test holds: a mail server of the machine's own on port 25
    // is never reached.
    ASSERT_NE(held().port(), 0);
    ASSERT_TRUE(held().holdsIpv6());
    const int port = held().port();
    SessionRecorder host;
    RecordingApi api;
    QString statusAtLookup;
    api.onLookup = [&](const char*) {
        statusAtLookup = host.status;
        return std::optional<QStringList>({u"::1"_qs, kAddress});
    };
    const QString wndproc = RecordingApi::pointerText(&SmtpConnection::SocketWindowProc);
    const QString self = RecordingApi::pointerText(&host.client().connection());
    host.send(u"mail.example:%1"_qs.arg(port));
    const std::int32_t s1 = host.client().socketHandle();
    const std::int32_t w1 = host.client().socketWindow();
    const QString m = QString::number(host.client().winsockMessage());
    const QStringList upToSelect =
        startCalls(u"0"_qs, u"0"_qs, u"S1"_qs, u"W1"_qs, m, wndproc, self).mid(0, 9);
    const QStringList lookup = {u"inet_addr(mail.example)"_qs, u"InetPtonA(23,mail.example)"_qs,
                                u"WSAAsyncGetAddrInfo(W1,32770,mail.example,%1,0:1:6:0,2048)"_qs.arg(port)};
    EXPECT_EQ(named(api.calls, {{s1, u"S1"_qs}, {w1, u"W1"_qs}}), upToSelect + lookup);
    EXPECT_EQ(statusAtLookup, u"Status : Connecting to mail.example:%1"_qs.arg(port));

    api.clear();
    const QString failed = u"Status : Cannot connect to mail.example:%1 (Connection refused)"_qs.arg(port);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.status == failed; }))
        << host.status.toStdString() << api.calls.join(u'\n').toStdString();
    const std::int32_t s3 = host.client().socketHandle();
    const QList<QPair<std::int32_t, QString>> names = {
        {s1, u"S1"_qs}, {s3 - 1, u"S2"_qs}, {s3, u"S3"_qs}, {w1, u"W1"_qs}};
    const QStringList tried =
        api.only({u"closesocket"_qs, u"socket"_qs, u"WSAAsyncSelect"_qs, u"connect"_qs});
    EXPECT_EQ(named(tried, names),
              (QStringList{
                  u"closesocket(S1)"_qs,
                  u"socket(23,1,6)"_qs,
                  u"WSAAsyncSelect(S2,W1,%1,63)"_qs.arg(m),
                  u"connect(S2,23:%1:[::1],28)"_qs.arg(port),
                  u"closesocket(S2)"_qs,
                  u"socket(2,1,6)"_qs,
                  u"WSAAsyncSelect(S3,W1,%1,63)"_qs.arg(m),
                  u"connect(S3,2:%1:%2,16)"_qs.arg(port).arg(kAddress),
                  u"closesocket(S3)"_qs,
              }));
}

// An IPv6 address is its own answer: no lookup, and one socket of its family.
TEST(CallOrder, AnIpv6AddressIsConnectedToWithoutALookup)
{
    SessionRecorder host;
    RecordingApi api;
    ASSERT_TRUE(held().holdsIpv6());
    const QString port = QString::number(held().port());
    host.send(u"[::1]:"_qs + port);
    const std::int32_t s2 = host.client().socketHandle();
    const std::int32_t w = host.client().socketWindow();
    const QString m = QString::number(host.client().winsockMessage());
    // The first socket is made just before the window.
    const QStringList calls = named(api.calls, {{w - 1, u"S1"_qs}, {s2, u"S2"_qs}, {w, u"W"_qs}});
    EXPECT_EQ(calls.mid(calls.indexOf(u"inet_addr(::1)"_qs)),
              (QStringList{u"inet_addr(::1)"_qs, u"InetPtonA(23,::1)"_qs, u"htons(%1)"_qs.arg(port),
                           u"closesocket(S1)"_qs, u"socket(23,1,6)"_qs,
                           u"WSAAsyncSelect(S2,W,%1,63)"_qs.arg(m), u"connect(S2,23:%1:[::1],28)"_qs.arg(port)}));
}

TEST(CallOrder, ANameWithoutAddressesStopsBeforeAnySocketOfItsOwn)
{
    SessionRecorder host;
    RecordingApi api;
    api.answerLookups({});
    host.send(u"nowhere.example"_qs);
    ASSERT_TRUE(SessionRecorder::waitFor([&] {
        return host.status == u"Status : Cannot resolve nowhere.example"_qs;
    })) << host.status.toStdString();
    EXPECT_EQ(api.only({u"socket"_qs, u"connect"_qs}), QStringList{u"socket(2,1,6)"_qs});
    // Nothing more can happen: the window is ready again without a Stop.
    EXPECT_TRUE(host.isReady()) << host.statusLines.join(u'|').toStdString() << " " << host.phases.size();
}

TEST(CallOrder, ErrorBoxComesAfterTheCloseAndBeforeStop)
{
    SessionRecorder host;
    RecordingApi api;
    host.send(refusing());
    const QString s = QString::number(host.client().socketHandle());
    const QString w = QString::number(host.client().socketWindow());
    api.clear();
    // The calls made by the time the session hands out the box's words, and the words.
    QStringList beforeBox;
    QString words;
    QObject::connect(&host.session(), &SendSession::failed, [&](const QString& text) {
        beforeBox = api.only({u"DestroyWindow"_qs, u"closesocket"_qs});
        words = text;
    });
    receive(api, host.client(), "554 no\r\n");
    EXPECT_EQ(beforeBox, (QStringList{u"DestroyWindow(%1)"_qs.arg(w), u"closesocket(%1)"_qs.arg(s)}));
    EXPECT_EQ(words, u"SMTP Error : 554 no\n\nThe whole dialogue is in Log."_qs);
    EXPECT_EQ(api.only({u"DestroyWindow"_qs, u"closesocket"_qs}),
              (QStringList{u"DestroyWindow(%1)"_qs.arg(w), u"closesocket(%1)"_qs.arg(s),
                           u"DestroyWindow(%1)"_qs.arg(w), u"closesocket(%1)"_qs.arg(s)}));
    EXPECT_EQ(host.status, u"Status : Ready to e-mail"_qs);
    EXPECT_TRUE(host.isReady());
}

TEST(CallOrder, LongRepliesAreCutInTheBox)
{
    SessionRecorder host;
    RecordingApi api;
    host.send(refusing());
    const QString reply = u"554-"_qs + QString(3000, u'x') + u"\r\n554 end\r\n"_qs;
    receive(api, host.client(), reply.toUtf8());
    ASSERT_EQ(host.boxes.size(), 1);
    EXPECT_EQ(host.boxes.constFirst(),
              SendWords::kErrorTitle + u"|SMTP Error : "_qs + reply.left(2000) + u" \u2026"_qs + SendWords::kSeeLog);
}

TEST(CallOrder, OtherMessagesToTheNotificationWindowAreIgnored)
{
    SessionRecorder host;
    host.send(refusing());
    const SmtpClient& client = host.client();
    RecordingApi api;
    EXPECT_EQ(SmtpConnection::SocketWindowProc(client.socketWindow(), 0x0010, 0, 0), 0);
    EXPECT_EQ(
        SmtpConnection::SocketWindowProc(client.socketWindow(), client.winsockMessage(), 0, win32::FD_OOB),
        0);
    // Finding the connection is all that happens.
    EXPECT_EQ(api.calls, QStringList(2, u"GetWindowLongPtrA(%1,-21)"_qs.arg(client.socketWindow())));
    EXPECT_EQ(host.status, u"Status : Connecting to "_qs + refusing());
}

TEST(PortToInteger, SixteenBitsOrOverflow)
{
    const std::pair<std::int32_t, std::int16_t> fits[] = {{25, 25}, {0, 0}, {32767, 32767},
                                                          {32768, -32768}, {65535, -1}};
    for (const auto& [value, expected] : fits) {
        EXPECT_EQ(SmtpConnection::prcPortToInteger(value), expected) << value;
    }
    for (const std::int32_t value : {65536, -1}) {
        try {
            SmtpConnection::prcPortToInteger(value);
            ADD_FAILURE() << value << " did not overflow";
        } catch (const OverflowError& error) {
            EXPECT_EQ(error.number(), 6);
        }
    }
}

} // namespace
