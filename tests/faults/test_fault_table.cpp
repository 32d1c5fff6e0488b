// The fault table: the whole program in process (the real compose window offscreen, real sockets,
// a scripted or raw server on a loopback port) meeting servers that misbehave. In every row the
// program must not crash or hang, the window must end in the state a person can go on from, every
// field must still hold what the user typed, and no socket or notification window may outlive the
// connection it belonged to.
#include "box_closer.h"

#include "platform/notification_windows.h"
#include "send/SendWords.h"
#include "support/fault_peer.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "support/text_printer.h"
#include "driver/window_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>


using namespace driver;

namespace {

const QString kAddress = QString::fromLatin1(loopback::kFaultTable);
// The server field as typed.
const QString kServer = loopback::withPort(loopback::kFaultTable);
const QString kReady = QStringLiteral("Status : Ready to e-mail");
const QString kClosed = QStringLiteral("Status : Connection Closed");
const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");
constexpr qint64 kMiB = 1024 * 1024;
// Long enough for anything the program does on loopback, short enough that a hang fails the row.
constexpr int kBoundMs = 5000;

int openDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// About 1 MiB of message text in lines of 100 characters.
QString bigMessage()
{
    const QString line = QString(98, u'm') + QStringLiteral("\r\n");
    return line.repeated(int(kMiB / line.size()));
}

// Plays a well-behaved server up to and including the 354 that invites the message.
bool playUntilData(FaultConnection& connection)
{
    const QList<QByteArray> replies = {"250 hello\r\n", "250 sender ok\r\n", "250 recipient ok\r\n",
                                       "354 go ahead\r\n"};
    if (!connection.write("220 fault.test ESMTP\r\n")) {
        return false;
    }
    for (const QByteArray& reply : replies) {
        if (!connection.readLine() || !connection.write(reply)) {
            return false;
        }
    }
    return true;
}

class FaultTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        boxes = std::make_unique<BoxCloser>();
    }

    void TearDown() override
    {
        boxes.reset();
        closeEverything(window);
    }

    // Fills the five inputs and counts the open descriptors, before any server of the row exists.
    void compose(const QString& message = QStringLiteral("Hello Bob,\r\n  second line  \r\n"))
    {
        window->txtServer->setText(QStringLiteral(" ") + kServer + QStringLiteral(" "));
        window->txtFrom->setText(QStringLiteral("ann@example.org"));
        window->txtTo->setText(QStringLiteral("bob@example.net"));
        window->txtSubject->setText(QStringLiteral("Faults"));
        window->txtMessage->setText(message);
        typed = texts();
        descriptors = openDescriptors();
    }

    void pressSendMail()
    {
        click(window->cmdSend);
        socketWindows << window->client().socketWindow();
    }

    void pressStop() { click(window->cmdSend); }

    QString status() const { return window->lblStatus->Caption(); }

    QStringList texts() const
    {
        return {window->txtServer->Text(), window->txtFrom->Text(), window->txtTo->Text(),
                window->txtSubject->Text(), window->txtMessage->Text()};
    }

    // Every input locked (true) or every input open (false).
    bool fieldsLocked(bool locked) const
    {
        const QList<TextBox*> fields = {window->txtServer, window->txtFrom, window->txtTo, window->txtSubject};
        return std::all_of(fields.cbegin(), fields.cend(),
                           [locked](TextBox* field) { return (field->Enabled() == 0) == locked; })
            && window->txtMessage->Locked() == locked;
    }

    bool isSending() const
    {
        return window->cmdSend->Caption() == QStringLiteral("Stop") && fieldsLocked(true);
    }

    bool isReady() const
    {
        return window->cmdSend->Caption() == QStringLiteral("Send Mail") && fieldsLocked(false);
    }

    void expectReadyWithTheTextKept(const QString& strStatus = kReady)
    {
        EXPECT_TRUE(isReady());
        EXPECT_EQ(status(), strStatus);
        EXPECT_EQ(texts(), typed);
    }

    // The server's connection has ended on the program's side: its window and its socket are gone.
    void expectConnectionClosed()
    {
        for (const win32::HWND hWnd : socketWindows) {
            EXPECT_FALSE(win32::NotificationWindows::instance().isLive(hWnd)) << "window " << hWnd;
        }
    }

    // Call once the row's servers are gone: every descriptor opened since compose() is closed again.
    void expectNothingLeftOpen()
    {
        expectConnectionClosed();
        EXPECT_EQ(openDescriptors(), descriptors);
    }

    QPointer<formMain> window;
    std::unique_ptr<BoxCloser> boxes;
    QStringList typed;
    QList<win32::HWND> socketWindows;
    int descriptors = 0;
};

// The last command line the client sent, or nothing.
QByteArray lastCommandSent(const QByteArray& received)
{
    QList<QByteArray> lines = received.split('\n');
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty()) {
        lines.removeLast();
    }
    return lines.isEmpty() ? QByteArray() : lines.constLast();
}

// What the client sent last when the server closed after each step: nothing, then the commands in
// turn, the end marker of the message last. (A close after the message's 250 ends the send as sent;
// that row is below.)
const char* const kLastCommands[] = {"", "HELO ", "MAIL FROM:", "RCPT TO:", "DATA", "."};

// The server closes the connection once the dialogue has reached the step, without a word.
class ServerClosesAfterStep : public FaultTableTest, public ::testing::WithParamInterface<int>
{
public:
    static QList<QByteArray> script(int step)
    {
        // Each reply moves the dialogue one step on; the entry after it waits for the client's answer.
        const QList<QList<QByteArray>> replies = {
            {"S220 fault.test ESMTP\r\n", "C"}, {"S250 hello\r\n", "C"}, {"S250 sender ok\r\n", "C"},
            {"S250 recipient ok\r\n", "C"},     {"S354 go ahead\r\n", "D"}, {"S250 queued\r\n", "C"},
        };
        QList<QByteArray> entries;
        for (int i = 0; i < step; ++i) {
            entries << replies.at(i);
        }
        return entries << "X";
    }
};

TEST_P(ServerClosesAfterStep, StatusSaysClosedAndTheWindowIsReadyAgain)
{
    const int step = GetParam();
    compose();
    auto server = std::make_unique<ScriptedSmtpServer>(script(step));
    ASSERT_TRUE(server->listen(kAddress));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return status() == kClosed && server->connectionEnded(); }, kBoundMs))
        << status().toStdString();
    EXPECT_TRUE(lastCommandSent(server->received()).startsWith(kLastCommands[step]))
        << server->received().right(200).toStdString();
    // Nothing goes out any more: the window is ready at once, the status line keeps the reason.
    expectReadyWithTheTextKept(kClosed);
    expectConnectionClosed();
    EXPECT_TRUE(boxes->texts.isEmpty());
    server.reset();
    expectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(FaultTable, ServerClosesAfterStep, ::testing::Range(0, 6),
                         [](const auto& info) { return "Step" + std::to_string(info.param); });

// The server has answered 250 to the end of the message and closes before its 221: it has the mail,
// so the send ends as sent and no box invites sending it twice.
TEST_F(FaultTableTest, ACloseWhileTheQuitReplyIsDueEndsAsSent)
{
    compose();
    auto server = std::make_unique<ScriptedSmtpServer>(ServerClosesAfterStep::script(6));
    ASSERT_TRUE(server->listen(kAddress));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return status() == kSent; }, kBoundMs)) << status().toStdString();
    EXPECT_TRUE(lastCommandSent(server->received()).startsWith("QUIT"));
    EXPECT_TRUE(isReady());
    EXPECT_EQ(texts(), typed);
    EXPECT_TRUE(boxes->texts.isEmpty());
    server.reset();
    expectNothingLeftOpen();
}

TEST_F(FaultTableTest, ServerThatStopsAnsweringLeavesTheStepUntilStop)
{
    compose();
    auto server = std::make_unique<ScriptedSmtpServer>(
        QList<QByteArray>{"S220 fault.test ESMTP\r\n", "C", "S250 hello\r\n", "C"});
    ASSERT_TRUE(server->listen(kAddress));

    pressSendMail();
    ASSERT_TRUE(waitFor(
        [&] { return server->scriptDone() && status() == QStringLiteral("Status : Sending your e-mail address"); },
        kBoundMs));
    // No time-out of our own: the silence changes nothing.
    QTest::qWait(300);
    EXPECT_TRUE(isSending());
    EXPECT_EQ(status(), QStringLiteral("Status : Sending your e-mail address"));

    pressStop();
    expectReadyWithTheTextKept();
    EXPECT_TRUE(waitFor([&] { return server->connectionEnded(); }, kBoundMs));
    EXPECT_TRUE(boxes->texts.isEmpty());
    server.reset();
    expectNothingLeftOpen();
}

TEST_F(FaultTableTest, ResetInTheMiddleOfTheMessageIsAClosedConnection)
{
    compose(bigMessage());
    std::atomic<bool> wasReset{false};
    auto peer = std::make_unique<FaultPeer>([&](FaultConnection& connection, int) {
        if (!playUntilData(connection)) {
            return;
        }
        const qsizetype before = connection.received().size();
        while (connection.received().size() - before < 64 * 1024) {
            if (connection.readSome(16 * 1024) <= 0) {
                return;
            }
        }
        connection.reset();
        wasReset = true;
    });
    ASSERT_TRUE(peer->listen(loopback::kFaultTable));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return wasReset && status() == kClosed; }, kBoundMs))
        << status().toStdString();
    expectReadyWithTheTextKept(kClosed);
    expectConnectionClosed();
    EXPECT_TRUE(boxes->texts.isEmpty());
    peer.reset();
    expectNothingLeftOpen();
}

TEST_F(FaultTableTest, ReplyLineOfAMebibyteEndsWithAShortenedErrorBox)
{
    compose();
    const QByteArray line = "220 " + QByteArray(kMiB, 'x') + "\r\n";
    auto server = std::make_unique<ScriptedSmtpServer>(QList<QByteArray>{"S" + line});
    ASSERT_TRUE(server->listen(kAddress));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return !boxes->texts.isEmpty() && isReady(); }, kBoundMs))
        << status().toStdString();
    EXPECT_EQ(boxes->texts, QStringList{QStringLiteral("SMTP Error : 220 ") + QString(1996, u'x')
                                        + QStringLiteral(" \u2026") + SendWords::kSeeLog});
    expectReadyWithTheTextKept();
    // The greeting never completed, so no HELO went out.
    EXPECT_TRUE(waitFor([&] { return server->connectionEnded(); }, kBoundMs));
    EXPECT_EQ(server->received(), QByteArray());
    server.reset();
    expectNothingLeftOpen();
}

struct GarbageRow
{
    const char* name;
    QList<QByteArray> script;
    // The whole text of the error box; empty where only its start is certain.
    QString box;
};

void PrintTo(const GarbageRow& row, std::ostream* out)
{
    *out << row.name;
}

class BinaryGarbageReply : public FaultTableTest, public ::testing::WithParamInterface<GarbageRow>
{
};

TEST_P(BinaryGarbageReply, EndsWithTheErrorBoxAndAReadyWindow)
{
    const GarbageRow& row = GetParam();
    compose();
    auto server = std::make_unique<ScriptedSmtpServer>(row.script);
    ASSERT_TRUE(server->listen(kAddress));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return !boxes->texts.isEmpty() && isReady(); }, kBoundMs))
        << "no error box; status " << status().toStdString();
    ASSERT_EQ(boxes->texts.size(), 1);
    if (row.box.isEmpty()) {
        EXPECT_TRUE(boxes->texts.first().startsWith(QStringLiteral("SMTP Error : ")));
    } else {
        EXPECT_EQ(boxes->texts.first(), row.box + SendWords::kSeeLog);
    }
    expectReadyWithTheTextKept();
    server.reset();
    expectNothingLeftOpen();
}

constexpr char kGarbageBytes[] = "\x00\xff\xfe\x1b[2J\x80\x81\x07 \xc3(\r\n";
const QByteArray kGarbageLine(kGarbageBytes, sizeof kGarbageBytes - 1);

QByteArray garbageWithoutLineEnd()
{
    QByteArray bytes;
    for (int i = 0; i < 512; ++i) {
        const char byte = char((i * 37 + 11) % 256);
        bytes += byte == '\n' ? '\0' : byte;
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    FaultTable, BinaryGarbageReply,
    ::testing::Values(
        GarbageRow{"GreetingOfBinaryBytes",
                   {"S" + kGarbageLine + "more after it\r\n"},
                   QStringLiteral("SMTP Error : ") + QString::fromUtf8(kGarbageLine.chopped(2))},
        GarbageRow{"DigitsThenAControlCharacter",
                   {"S220\x01\xff rest\r\n"},
                   QStringLiteral("SMTP Error : ") + QString::fromUtf8("220\x01\xff rest")},
        GarbageRow{"BinaryAnswerToHelo",
                   {"S220 fault.test ESMTP\r\n", "C", "S" + kGarbageLine},
                   QStringLiteral("SMTP Error : ") + QString::fromUtf8(kGarbageLine.chopped(2))},
        GarbageRow{"BinaryBytesWithNoLineEnd", {"S" + garbageWithoutLineEnd()}, QString()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FaultTableTest, SlowReaderDuringAMebibyteMessageThenStop)
{
    compose(bigMessage());
    std::atomic<bool> reading{false};
    std::atomic<bool> drain{false};
    std::atomic<bool> sawEnd{false};
    std::atomic<qint64> messageBytes{0};
    auto peer = std::make_unique<FaultPeer>([&](FaultConnection& connection, int) {
        if (!playUntilData(connection)) {
            return;
        }
        reading = true;
        while (!drain) {
            const qint64 count = connection.readSome(1024, 50);
            if (count == 0) {
                return; // the client went away before Stop
            }
            messageBytes += std::max<qint64>(count, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sawEnd = connection.waitForEnd();
    });
    ASSERT_TRUE(peer->listen(loopback::kFaultTable, loopback::kPort, 4096));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return reading.load(); }, kBoundMs));
    QTest::qWait(1000);
    // A second later the message is still on its way and the window kept running all along: a send
    // that waited for the reader would have held this wait until the whole mebibyte was read.
    EXPECT_LT(messageBytes, kMiB);
    EXPECT_TRUE(isSending());
    EXPECT_EQ(status(), QStringLiteral("Status : Sending message"));

    pressStop();
    expectReadyWithTheTextKept();
    drain = true;
    EXPECT_TRUE(waitFor([&] { return peer->sessionsEnded() == 1; }, 2 * kBoundMs));
    EXPECT_TRUE(sawEnd);
    EXPECT_TRUE(boxes->texts.isEmpty());
    peer.reset();
    expectNothingLeftOpen();
}

// The server says 250 after 4 KiB of a mebibyte, then 554 once the end marker would have come: the
// 250 answers nothing the client has finished, so the send stops with it in the box, and the end
// marker never goes out (the server cannot take half a message for a whole one).
TEST_F(FaultTableTest, AcceptanceWhileTheMessageGoesOutEndsTheSend)
{
    compose(bigMessage());
    std::atomic<bool> sawEnd{false};
    QByteArray received;
    auto peer = std::make_unique<FaultPeer>([&](FaultConnection& connection, int) {
        if (!playUntilData(connection)) {
            return;
        }
        const qsizetype before = connection.received().size();
        while (connection.received().size() - before < 4096) {
            if (connection.readSome(4096) <= 0) {
                return;
            }
        }
        if (!connection.write("250 early\r\n")) {
            return;
        }
        sawEnd = connection.waitForEnd();
        if (connection.received().endsWith("\r\n.\r\n")) {
            connection.write("554 rejected\r\n");
        }
        received = connection.received();
    });
    ASSERT_TRUE(peer->listen(loopback::kFaultTable, loopback::kPort, 4096));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return !boxes->texts.isEmpty() && isReady(); }, kBoundMs)) << status().toStdString();
    EXPECT_EQ(boxes->texts, QStringList{QStringLiteral(
                                "SMTP Error : 250 early\nThe server replied before it was asked, so the send was stopped.")
                                        + SendWords::kSeeLog});
    expectReadyWithTheTextKept();
    EXPECT_TRUE(waitFor([&] { return peer->sessionsEnded() == 1; }, kBoundMs));
    EXPECT_TRUE(sawEnd);
    EXPECT_FALSE(received.endsWith("\r\n.\r\n"));
    peer.reset();
    expectNothingLeftOpen();
}

TEST_F(FaultTableTest, SendRightAfterStopStartsAFreshDialogue)
{
    compose();
    std::atomic<bool> firstGotHelo{false};
    std::atomic<bool> firstEnded{false};
    std::atomic<bool> secondGotQuit{false};
    auto peer = std::make_unique<FaultPeer>([&](FaultConnection& connection, int index) {
        if (index == 0) {
            firstGotHelo = connection.write("220 first\r\n") && connection.readLine().has_value();
            firstEnded = connection.waitForEnd();
            return;
        }
        if (!playUntilData(connection) || !connection.readUntil("\r\n.\r\n")
            || !connection.write("250 queued\r\n")) {
            return;
        }
        secondGotQuit = connection.readLine() == QByteArray("QUIT\r\n");
        connection.write("221 bye\r\n");
        connection.waitForEnd();
    });
    ASSERT_TRUE(peer->listen(loopback::kFaultTable));

    pressSendMail();
    ASSERT_TRUE(waitFor([&] { return firstGotHelo && status() == QStringLiteral("Status : Sending your name"); },
                        kBoundMs));
    pressStop();
    pressSendMail();
    EXPECT_TRUE(isSending());

    ASSERT_TRUE(waitFor([&] { return status() == kSent; }, kBoundMs)) << status().toStdString();
    EXPECT_TRUE(isReady());
    EXPECT_EQ(texts(), typed);
    EXPECT_TRUE(firstEnded);
    EXPECT_TRUE(secondGotQuit);
    EXPECT_TRUE(boxes->texts.isEmpty());
    EXPECT_TRUE(waitFor([&] { return peer->sessionsEnded() == 2; }, kBoundMs));
    peer.reset();
    expectNothingLeftOpen();
}

} // namespace
