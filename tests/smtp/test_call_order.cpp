// The order of the platform calls for a start, a restart and a close, recorded from a real run.
#include "support/loopback_addresses.h"
#include "support/recording_api.h"
#include "support/test_host.h"

#include "smtp/OverflowError.h"
#include "smtp/modMain.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

const QString kServer = QString::fromLatin1(loopback::kSmtpRefused);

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
                       const QString& window, const QString& message, const QString& wndproc)
{
    return {
        u"WSAStartup(514)"_qs,
        u"closesocket(%1)"_qs.arg(previousSocket),
        u"socket(2,1,6)"_qs,
        u"DestroyWindow(%1)"_qs.arg(previousWindow),
        u"CreateWindowExA(0,STATIC,SOCKET_WINDOW,0,0,0,0,0,0,0,4194304,null)"_qs,
        u"SetWindowLongA(%1,-4,%2)"_qs.arg(window, wndproc),
        u"RegisterWindowMessageA(%1.WinsockMessage)"_qs.arg(QString::fromStdString(win32::appExeName())),
        u"WSAAsyncSelect(%1,%2,%3,63)"_qs.arg(socket, window, message),
        u"inet_addr(%1)"_qs.arg(kServer),
        u"htons(25)"_qs,
        u"connect(%1,2:25:%2,16)"_qs.arg(socket, kServer),
    };
}

TEST(CallOrder, StartRestartAndClose)
{
    TestHost host;
    RecordingApi api;
    const QString wndproc = RecordingApi::pointerText(&modMain::SocketWindowProc);

    modMain::prcConnectServer(kServer);
    const std::int32_t s1 = modMain::lngSocket;
    const std::int32_t w1 = modMain::lngSocketWindow;
    const QString m = QString::number(modMain::lngWinsockMessage);
    // The first start closes socket 0 and destroys window 0, which the platform refuses harmlessly.
    EXPECT_EQ(named(api.calls, {{s1, u"S1"_qs}, {w1, u"W1"_qs}}),
              startCalls(u"0"_qs, u"0"_qs, u"S1"_qs, u"W1"_qs, m, wndproc));
    EXPECT_EQ(modMain::lngSmtpStep, 0);

    api.clear();
    modMain::prcConnectServer(kServer);
    const std::int32_t s2 = modMain::lngSocket;
    const std::int32_t w2 = modMain::lngSocketWindow;
    EXPECT_NE(s2, s1);
    EXPECT_NE(w2, w1);
    EXPECT_EQ(named(api.calls, {{s1, u"S1"_qs}, {w1, u"W1"_qs}, {s2, u"S2"_qs}, {w2, u"W2"_qs}}),
              startCalls(u"S1"_qs, u"W1"_qs, u"S2"_qs, u"W2"_qs, m, wndproc));
    EXPECT_EQ(QString::number(modMain::lngWinsockMessage), m);

    api.clear();
    modMain::prcCloseConnection();
    modMain::prcCloseConnection(); // a second close, as a Stop after an error makes, changes nothing
    EXPECT_EQ(named(api.calls, {{s2, u"S2"_qs}, {w2, u"W2"_qs}}),
              (QStringList{u"DestroyWindow(W2)"_qs, u"closesocket(S2)"_qs, u"DestroyWindow(W2)"_qs,
                           u"closesocket(S2)"_qs}));
    EXPECT_EQ(modMain::lngSocket, s2); // closing leaves the variables as they are
    EXPECT_EQ(modMain::lngSocketWindow, w2);
}

TEST(CallOrder, HostNamesAreLookedUpAndFailuresStopBeforeConnect)
{
    TestHost host;
    RecordingApi api;
    api.resolveTo(0x0C00007F); // 127.0.0.12 in network byte order
    modMain::prcConnectServer(u"mail.example"_qs);
    EXPECT_EQ(api.only({u"inet_addr"_qs, u"gethostbyname"_qs, u"connect"_qs}),
              (QStringList{u"inet_addr(mail.example)"_qs, u"gethostbyname(mail.example)"_qs,
                           u"connect(%1,2:25:127.0.0.12,16)"_qs.arg(modMain::lngSocket)}));

    api.clear();
    api.failResolve();
    modMain::lngSmtpStep = 3;
    modMain::prcConnectServer(u"nowhere.example"_qs);
    EXPECT_EQ(api.only({u"connect"_qs}), QStringList());
    EXPECT_EQ(modMain::lngSmtpStep, 3);
    EXPECT_EQ(host.status, u"Status : Cannot resolve nowhere.example"_qs);
}

TEST(CallOrder, ErrorBoxComesAfterTheCloseAndBeforeStop)
{
    TestHost host;
    RecordingApi api;
    host.send(kServer);
    const QString s = QString::number(modMain::lngSocket);
    const QString w = QString::number(modMain::lngSocketWindow);
    api.clear();
    modMain::prcProcessReply(u"554 no\r\n"_qs);
    EXPECT_EQ(api.only({u"DestroyWindow"_qs, u"closesocket"_qs, u"MsgBox"_qs}),
              (QStringList{u"DestroyWindow(%1)"_qs.arg(w), u"closesocket(%1)"_qs.arg(s),
                           u"MsgBox(SMTP Error : 554 no\\r\\n,64,SMTP Error)"_qs,
                           u"DestroyWindow(%1)"_qs.arg(w), u"closesocket(%1)"_qs.arg(s)}));
    EXPECT_EQ(host.status, u"Status : Ready to e-mail"_qs);
    EXPECT_TRUE(host.isReady());
}

TEST(CallOrder, LongRepliesAreCutInTheBox)
{
    TestHost host;
    RecordingApi api;
    QString shown;
    api.onMsgBox = [&](const QString& prompt, int, const QString&) {
        shown = prompt;
        return 1;
    };
    host.send(kServer);
    const QString reply = u"554-"_qs + QString(3000, u'x') + u"\r\n554 end\r\n"_qs;
    modMain::prcProcessReply(reply);
    EXPECT_EQ(shown, u"SMTP Error : "_qs + reply.left(2000) + u" \u2026"_qs);
}

TEST(CallOrder, OtherMessagesToTheNotificationWindowAreIgnored)
{
    TestHost host;
    host.send(kServer);
    RecordingApi api;
    EXPECT_EQ(modMain::SocketWindowProc(modMain::lngSocketWindow, 0x0010, 0, 0), 0);
    EXPECT_EQ(modMain::SocketWindowProc(modMain::lngSocketWindow, modMain::lngWinsockMessage, 0, win32::FD_OOB), 0);
    EXPECT_EQ(api.calls, QStringList());
    EXPECT_EQ(host.status, u"Status : Connecting to "_qs + kServer);
}

TEST(PortToInteger, SixteenBitsOrOverflow)
{
    const std::pair<std::int32_t, std::int16_t> fits[] = {{25, 25}, {0, 0}, {32767, 32767},
                                                          {32768, -32768}, {65535, -1}};
    for (const auto& [value, expected] : fits) {
        EXPECT_EQ(modMain::prcPortToInteger(value), expected) << value;
    }
    for (const std::int32_t value : {65536, -1}) {
        try {
            modMain::prcPortToInteger(value);
            ADD_FAILURE() << value << " did not overflow";
        } catch (const OverflowError& error) {
            EXPECT_EQ(error.number(), 6);
        }
    }
}

} // namespace
