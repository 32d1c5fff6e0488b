// The progress of a long send: a thin light-blue line along the bottom edge of the status box that
// grows with the share of the message the socket has taken, and goes when the send ends. A 10 MiB
// message goes to a server that reads it slowly; the status box is grabbed as it goes.
#include "driver/window_driver.h"

#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "support/slow_reader_server.h"
#include "support/session_recorder.h"

#include "platform/forms/shape.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>

using namespace driver;

namespace {

const QString kAddress = QString::fromLatin1(loopback::kSlowReader);
const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");
// The progress line's light blue, 0x00FF8080 as the program writes colours.
const QColor kLightBlue(0x80, 0x80, 0xFF);
constexpr qint64 kMessageBytes = 10 * 1024 * 1024;
// About 3 MB/s: the send takes seconds, so there is an earlier and a later moment to look at.
constexpr int kReaderPace = 32 * 1024;

QString largeMessage()
{
    return (QString(1000, u'x') + u"\r\n"_qs).repeated(kMessageBytes / 1002);
}

// Counts the times a widget is shown.
class ShowCounter : public QObject
{
public:
    explicit ShowCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            ++count;
        }
        return false;
    }
};

class ProgressLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        window->txtServer->setText(loopback::withPort(loopback::kSlowReader));
        window->txtFrom->setText(u"alice@example.org"_qs);
        window->txtTo->setText(u"bob@example.net"_qs);
        window->txtSubject->setText(u"Large"_qs);
        window->txtMessage->setText(largeMessage());
    }

    void TearDown() override { closeEverything(window); }

    // The line's length in pixels, as drawn: the longest run of light blue on a row of the status
    // box's grab.
    int lineLength() const
    {
        const QImage box = window->grab(window->shapeStatus->geometry()).toImage();
        int longest = 0;
        for (int y = 0; y < box.height(); ++y) {
            int run = 0;
            for (int x = 0; x < box.width(); ++x) {
                run = box.pixelColor(x, y) == kLightBlue ? run + 1 : 0;
                longest = std::max(longest, run);
            }
        }
        return longest;
    }

    QPointer<formMain> window;
};

TEST_F(ProgressLineTest, TheLineGrowsWithTheMessageAndGoesAtTheEnd)
{
    SlowReaderServer server(kAddress, kReaderPace);
    ASSERT_TRUE(server.isListening()) << server.error().toStdString();
    EXPECT_EQ(lineLength(), 0);

    window->cmdSend_Click();
    ASSERT_TRUE(waitFor([&] { return server.messageBytes() > kMessageBytes / 10; }, 60000));
    const int earlier = lineLength();
    ASSERT_TRUE(waitFor([&] { return server.messageBytes() > kMessageBytes * 7 / 10; }, 60000));
    const int later = lineLength();
    EXPECT_GT(earlier, 0);
    EXPECT_GT(later, earlier);
    // Two pixels high, along the bottom edge inside the box.
    const QRect line = window->shapeProgress->geometry();
    const QRect box = window->shapeStatus->geometry();
    EXPECT_EQ(line.height(), 2);
    EXPECT_EQ(line.bottom(), box.bottom() - 1);
    EXPECT_EQ(line.left(), box.left() + 1);

    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == kSent; }, 60000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(lineLength(), 0);
}

// A message that goes out in one slice shows no line at all, not even for a moment at full width.
TEST_F(ProgressLineTest, ASmallMessageShowsNoLine)
{
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n",
                               "C", "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"});
    ASSERT_TRUE(server.listen(kAddress));
    window->txtMessage->setText(u"Hello Bob"_qs);
    ShowCounter shown(window->shapeProgress);

    window->cmdSend_Click();
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == kSent; }, 30000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(shown.count, 0);
}

// The client's side: the shares only grow, and the last is the whole message.
TEST(MessageProgress, SharesGrowToTheWholeMessage)
{
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250 hi\r\n", "C", "S250 ok\r\n", "C", "S250 ok\r\n",
                               "C", "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"});
    ASSERT_TRUE(server.listen(kAddress));
    SessionRecorder host;
    host.message = largeMessage();
    host.send(loopback::withPort(loopback::kSlowReader));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 60000)) << host.status.toStdString();
    EXPECT_EQ(host.status, kSent);
    ASSERT_GT(host.shares.size(), 10);
    EXPECT_TRUE(std::is_sorted(host.shares.cbegin(), host.shares.cend()));
    EXPECT_LT(host.shares.constFirst(), 0.1);
    EXPECT_EQ(host.shares.constLast(), 1.0);
}

} // namespace
