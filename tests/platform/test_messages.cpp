// Notification windows, posted messages, the message pump and the message box, on the real event
// loop.
#include "platform/real_api.h"
#include "support/recording_api.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Timeout in milliseconds for the qWaitFor waits.
constexpr int kWait = 5000;

QStringList seen;
// Lets a test act from inside the window procedure; both SetUp and TearDown clear it so that no
// hook runs on into another test.
std::function<void(win32::HWND, win32::UINT)> onMessage;

// Each message is logged in the same format that line() builds. The answer 7 shows that this
// procedure, and not the default one, answered.
win32::LRESULT loggingProc(win32::HWND hWnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    seen << QStringLiteral("%1:%2:%3:%4").arg(hWnd).arg(msg).arg(wParam).arg(lParam);
    if (onMessage) {
        onMessage(hWnd, msg);
    }
    return 7;
}

win32::HWND newWindow()
{
    const win32::HWND h = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                 win32::appInstance(), nullptr);
    win32::SetWindowLongA(h, win32::GWL_WNDPROC, &loggingProc);
    return h;
}

QString line(win32::HWND h, win32::UINT msg, int wParam = 0, int lParam = 0)
{
    return QStringLiteral("%1:%2:%3:%4").arg(h).arg(msg).arg(wParam).arg(lParam);
}

class MessagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        seen.clear();
        onMessage = nullptr;
    }
    void TearDown() override { onMessage = nullptr; }
};

// The procedure that SetWindowLongA returns can still be called directly; that call skips
// loggingProc, which is why seen ends up holding a single entry.
TEST_F(MessagesTest, WindowProcedureLifecycle)
{
    const win32::HWND h = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                 win32::appInstance(), nullptr);
    ASSERT_NE(h, 0);
    // The default procedure answers 0; the replacement gets every later message.
    EXPECT_EQ(win32::SendMessageA(h, 0x400, 1, 2), 0);
    const win32::WNDPROC previous = win32::SetWindowLongA(h, win32::GWL_WNDPROC, &loggingProc);
    EXPECT_NE(previous, nullptr);
    EXPECT_EQ(previous(h, 0x400, 0, 0), 0);
    EXPECT_EQ(win32::SendMessageA(h, 0x400, 1, 2), 7);
    EXPECT_EQ(win32::SetWindowLongA(h, win32::GWL_WNDPROC, &loggingProc), &loggingProc);
    // Only GWL_WNDPROC swaps the procedure; another index returns nullptr here.
    EXPECT_EQ(win32::SetWindowLongA(h, -16, &loggingProc), nullptr);
    EXPECT_EQ(seen, QStringList {line(h, 0x400, 1, 2)});

    EXPECT_EQ(win32::DestroyWindow(h), win32::TRUE);
    // Destroyed, unknown and zero handles: refused, nothing happens.
    for (const win32::HWND stale : {h, 0, 0x7FFFFFF0}) {
        EXPECT_EQ(win32::DestroyWindow(stale), win32::FALSE) << stale;
        EXPECT_EQ(win32::SetWindowLongA(stale, win32::GWL_WNDPROC, &loggingProc), nullptr) << stale;
        EXPECT_EQ(win32::PostMessageA(stale, 0x400, 0, 0), win32::FALSE) << stale;
        EXPECT_EQ(win32::SendMessageA(stale, 0x400, 0, 0), 0) << stale;
    }
    EXPECT_EQ(seen.size(), 1);
    // A BUTTON window asked for with no instance is refused with 0.
    EXPECT_EQ(win32::CreateWindowExA(0, "BUTTON", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
}

TEST_F(MessagesTest, RegisteredMessagesAreStableAndIgnoreCase)
{
    const win32::UINT first = win32::RegisterWindowMessageA("quillpost.WinsockMessage");
    // Registered numbers fall between 0xC000 and 0xFFFF; the same name in any case gives the same
    // number, and an empty or null name gives 0.
    EXPECT_GE(first, 0xC000u);
    EXPECT_LE(first, 0xFFFFu);
    EXPECT_EQ(win32::RegisterWindowMessageA("quillpost.WinsockMessage"), first);
    EXPECT_EQ(win32::RegisterWindowMessageA("QUILLPOST.winsockmessage"), first);
    const win32::UINT other = win32::RegisterWindowMessageA("other.WinsockMessage");
    EXPECT_GE(other, 0xC000u);
    EXPECT_NE(other, first);
    EXPECT_EQ(win32::RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(win32::RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(MessagesTest, PostedMessagesArriveInOrderInsideNestedLoops)
{
    const win32::HWND h = newWindow();
    // The first message pumps: the rest must be delivered inside it, in the order posted.
    onMessage = [](win32::HWND, win32::UINT msg) {
        if (msg == 1) {
            win32::DoEvents();
            seen << QStringLiteral("pumped");
        }
        if (msg == 4) {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
            loop.exec();
            seen << QStringLiteral("looped");
        }
    };
    // Posting is asynchronous, so nothing is seen until the loop runs. Message 1's DoEvents then
    // delivers 2 and 3 before "pumped" is logged.
    for (win32::UINT msg = 1; msg <= 3; ++msg) {
        EXPECT_EQ(win32::PostMessageA(h, msg, static_cast<int>(msg) * 10, -static_cast<int>(msg)),
                  win32::TRUE);
    }
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([] { return seen.size() == 4; }, kWait));
    EXPECT_EQ(seen, QStringList({line(h, 1, 10, -1), line(h, 2, 20, -2), line(h, 3, 30, -3),
                                 QStringLiteral("pumped")}));

    // A QEventLoop started by a handler delivers what was posted before it too.
    seen.clear();
    // Message 4 starts its own QEventLoop, which delivers 5 before "looped" is logged.
    win32::PostMessageA(h, 4, 0, 0);
    win32::PostMessageA(h, 5, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([] { return seen.size() == 3; }, kWait));
    EXPECT_EQ(seen, QStringList({line(h, 4), line(h, 5), QStringLiteral("looped")}));
    win32::DestroyWindow(h);
}

TEST_F(MessagesTest, DestroyWindowDropsItsQueuedMessages)
{
    const win32::HWND doomed = newWindow();
    const win32::HWND kept = newWindow();
    win32::PostMessageA(doomed, 1, 0, 0);
    win32::PostMessageA(kept, 2, 0, 0);
    win32::PostMessageA(doomed, 3, 0, 0);
    // Destroying doomed drops its queued messages 1 and 3, while message 2 for kept still arrives.
    EXPECT_EQ(win32::DestroyWindow(doomed), win32::TRUE);
    win32::DoEvents();
    EXPECT_EQ(seen, QStringList {line(kept, 2)});
    win32::DestroyWindow(kept);
}

TEST_F(MessagesTest, ProcedureMayDestroyItsOwnWindow)
{
    const win32::HWND h = newWindow();
    // The window is destroyed while it handles message 1, so message 2 is dropped and only 1 is
    // seen.
    onMessage = [](win32::HWND self, win32::UINT) { EXPECT_EQ(win32::DestroyWindow(self), win32::TRUE); };
    win32::PostMessageA(h, 1, 0, 0);
    win32::PostMessageA(h, 2, 0, 0);
    win32::DoEvents();
    EXPECT_EQ(seen, QStringList {line(h, 1)});

    // The same from a message sent directly.
    const win32::HWND direct = newWindow();
    // The send still returns 7 although the procedure destroyed the window, and the later
    // DestroyWindow fails because the handle is already gone.
    EXPECT_EQ(win32::SendMessageA(direct, 9, 0, 0), 7);
    EXPECT_EQ(win32::DestroyWindow(direct), win32::FALSE);
}

// The style is passed to MsgBox; the case pairs 0 with no icon and 64 with the Information icon.
struct BoxCase {
    int style;
    QMessageBox::Icon icon;
};

// Derives from MessagesTest so that seen and onMessage are reset around each case.
class MsgBoxTest : public MessagesTest, public ::testing::WithParamInterface<BoxCase>
{
};

// The box is modal and runs its own loop: a message posted while it is open is delivered before the
// person dismisses it.
TEST_P(MsgBoxTest, ShowsPlainTextAndKeepsDispatching)
{
    const win32::HWND h = newWindow();
    // The markup and the CRLF must come back unchanged, which shows the text is shown as plain
    // text.
    const QString text = QStringLiteral("SMTP Error : 550 <b>no</b> such user\r\n");
    QString shownText;
    Qt::TextFormat shownFormat = Qt::AutoText;
    QString shownTitle;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    int buttonCount = 0;
    bool deliveredWhileOpen = false;

    // Polls for the modal box every 10 ms. The first tick records how the box looks and posts
    // message 1; once seen is no longer empty, that message arrived while the box was still open,
    // so the tick clicks the box's only button.
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        if (seen.isEmpty()) {
            if (shownText.isEmpty()) {
                shownText = box->text();
                shownFormat = box->textFormat();
                shownTitle = box->windowTitle();
                shownIcon = box->icon();
                buttonCount = static_cast<int>(box->buttons().size());
                win32::PostMessageA(h, 1, 0, 0);
            }
            return;
        }
        deliveredWhileOpen = true;
        closer.stop();
        box->buttons().first()->click();
    });
    closer.start();

    // The box's single button answers 1.
    EXPECT_EQ(win32::MsgBox(text, GetParam().style, QStringLiteral("Quillpost")), 1);
    EXPECT_TRUE(deliveredWhileOpen);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(shownFormat, Qt::PlainText);
    EXPECT_EQ(shownTitle, QStringLiteral("Quillpost"));
    EXPECT_EQ(shownIcon, GetParam().icon);
    EXPECT_EQ(buttonCount, 1);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    win32::DestroyWindow(h);
}

INSTANTIATE_TEST_SUITE_P(Messages, MsgBoxTest,
                         ::testing::Values(BoxCase {0, QMessageBox::NoIcon},
                                           BoxCase {64, QMessageBox::Information}));

TEST_F(MessagesTest, RecordingStandInRecordsScriptsAndForwards)
{
    {
        // While api is in scope, calls go through it: it records each one as text and still
        // forwards it to the real window, which is why seen holds the posted message.
        RecordingApi api;
        // The script overrides MsgBox's answer, so 2 comes back and no box is shown.
        api.onMsgBox = [](const QString&, int, const QString&) { return 2; };
        const win32::HWND h = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                     win32::appInstance(), nullptr);
        win32::SetWindowLongA(h, win32::GWL_WNDPROC, &loggingProc);
        win32::PostMessageA(h, 5, 6, 7);
        win32::DoEvents();
        EXPECT_EQ(win32::MsgBox(QStringLiteral("a\r\nb"), 64, QStringLiteral("t")), 2);
        EXPECT_EQ(win32::closesocket(0), win32::SOCKET_ERROR);
        win32::DestroyWindow(h);
        win32::DestroyWindow(0);

        // The real window got the message: the stand-in forwarded every call.
        EXPECT_EQ(seen, QStringList {line(h, 5, 6, 7)});
        const QString hs = QString::number(h);
        EXPECT_EQ(api.calls,
                  QStringList({"CreateWindowExA(0,STATIC,SOCKET_WINDOW,0,0,0,0,0,0,0,4194304,null)",
                               "SetWindowLongA(" + hs + ",-4," + RecordingApi::pointerText(&loggingProc) + ")",
                               "PostMessageA(" + hs + ",5,6,7)", "DoEvents()", "MsgBox(a\\r\\nb,64,t)",
                               "closesocket(0)", "DestroyWindow(" + hs + ")", "DestroyWindow(0)"}));
        // only() keeps the recorded calls to the named functions in the order they were made.
        EXPECT_EQ(api.only({"DestroyWindow", "closesocket"}),
                  QStringList({"closesocket(0)", "DestroyWindow(" + hs + ")", "DestroyWindow(0)"}));

        api.clear();
        api.resolveTo(win32::inet_addr("10.1.2.3"));
        const win32::HOSTENT* entry = win32::gethostbyname("mail.example");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(entry->h_addr_list[0]), win32::inet_addr("10.1.2.3"));
        api.failResolve();
        EXPECT_EQ(win32::gethostbyname("mail.example"), nullptr);
        // The four calls are inet_addr and gethostbyname, each made twice; resolveTo, failResolve
        // and clear are not recorded.
        EXPECT_EQ(api.calls.size(), 4);
    }
    // Once the recording object is destroyed, win32::api() is the real API again.
    EXPECT_EQ(&win32::api(), &win32::realApi());
}

} // namespace
