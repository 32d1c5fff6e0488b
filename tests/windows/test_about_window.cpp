// The about window, opened from the compose window's About button, offscreen with real events.
#include "driver/window_driver.h"

#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/shape.h"
#include "platform/window_calls.h"
#include "support/loopback_addresses.h"
#include "windows/pictures.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace driver;

namespace {

// Every visible formAbout among the top-level widgets, to check that a second About makes no
// second window.
QList<formAbout*> openAboutWindows()
{
    QList<formAbout*> open;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<formAbout*>(w); about != nullptr && about->isVisible()) {
            open.append(about);
        }
    }
    return open;
}

bool centredOnScreen(QWidget* window)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Within 2 pixels by Manhattan distance, between the frame's centre and the primary screen's.
    return (window->frameGeometry().center() - screen.center()).manhattanLength() <= 2;
}

class AboutWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
    }

    void TearDown() override { closeEverything(window); }

    formAbout* openAbout()
    {
        click(window->cmdAbout);
        // Null when no about window exists after the click.
        return formAbout::instance().exists() ? formAbout::instance().get() : nullptr;
    }

    QPointer<formMain> window;
};

TEST_F(AboutWindowTest, LoadLaysOutAndPutsTheWindowOnTopWithoutATaskbarButton)
{
    formAbout* about = openAbout();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->Caption(), QStringLiteral("About Quillpost"));
    // The window is 312 by 237 pixels; the control measures below are in units of 15 per pixel, as
    // the picture's 220 pixels give Width 3300.
    EXPECT_EQ(about->size(), QSize(312, 237));
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(about->windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(win32::isTopmost(about->hWnd()));
    EXPECT_TRUE(centredOnScreen(about));

    EXPECT_EQ(about->shapeBorder->Left(), 15);
    EXPECT_EQ(about->shapeBorder->Top(), 15);
    // 4650 by 3525 is 310 by 235 pixels, one pixel inside the window on each side from a Left and
    // Top of 15.
    EXPECT_EQ(about->shapeBorder->Width(), 4650);
    EXPECT_EQ(about->shapeBorder->Height(), 3525);
    EXPECT_EQ(about->shapeBorder->BorderWidth(), 2);
    EXPECT_EQ(about->FormControl1->Left(), 0);
    EXPECT_EQ(about->FormControl1->Width(), 4670);
    EXPECT_EQ(about->FormControl1->Height(), 390);
    EXPECT_EQ(about->FormControl1->Caption(), QStringLiteral("About Quillpost"));
    EXPECT_EQ(about->FormControl1->AlwaysOnTop_Button(), 0);
    EXPECT_EQ(about->FormControl1->Minimize_Button(), 0);
    EXPECT_EQ(about->FormControl1->Systray_Button(), 0);

    // The picture sizes the box; box and addresses share the window's centre line.
    EXPECT_EQ(about->Picture1->Picture().size(), QSize(220, 135));
    EXPECT_EQ(about->Picture1->Left(), 690);
    EXPECT_EQ(about->Picture1->Width(), 3300);
    EXPECT_EQ(about->Picture1->Height(), 2025);
    for (forms::Label* label : {about->Label4, about->Label3}) {
        SCOPED_TRACE(label->Caption().toStdString());
        EXPECT_TRUE(label->Caption().contains(QStringLiteral("quillpost.example")));
        // 2340 is half of 4680, the window's 312 pixels at 15 units each; the allowed 15 units are
        // one pixel.
        EXPECT_LE(std::abs(label->Left() + label->Width() / 2 - 2340), 15);
    }
    // Label3 is the lower of the two and holds an address with an '@'.
    EXPECT_LT(about->Label4->Top(), about->Label3->Top());
    EXPECT_TRUE(about->Label3->Caption().contains(u'@'));
}

TEST_F(AboutWindowTest, AboutTwiceKeepsOneWindowWhereItIs)
{
    formAbout* about = openAbout();
    ASSERT_NE(about, nullptr);
    // Where a person dragged it; a second About leaves it there, and the window is the same.
    about->Move(about->Left() - 600, about->Top() + 300);
    const QPoint placed = about->pos();

    // The second click hands back the same object, and it is the only one visible.
    EXPECT_EQ(openAbout(), about);
    EXPECT_EQ(openAboutWindows(), QList<formAbout*>{about});
    EXPECT_EQ(about->pos(), placed);
    EXPECT_TRUE(win32::isTopmost(about->hWnd()));
}

TEST_F(AboutWindowTest, ClosingItLeavesASendAloneAndTheNextOneIsCentredAgain)
{
    // A server that takes the connection and never greets, so the send lasts until Stop.
    QTcpServer silent;
    // Listening without ever replying keeps the client connected, so the checks below can find the
    // send untouched.
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kSilentForAbout)), loopback::kPort));
    window->txtServer->setText(loopback::withPort(loopback::kSilentForAbout));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtTo->setText(QStringLiteral("bob@example.net"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi"));
    click(window->cmdSend);
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    // Connected, and the greeting never comes: the window waits for Stop.
    const QString status = QStringLiteral("Status : Connected");
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == status; }));
    // The socket handle is kept to show that closing the about window leaves the same connection
    // open.
    const win32::SOCKET socket = window->client().socketHandle();

    QPointer<formAbout> about = openAbout();
    ASSERT_FALSE(about.isNull());
    about->Move(about->Left() + 450, about->Top());
    // Closed through the title bar control's close picture, as a person clicks it.
    click(closeImageOf(about->FormControl1));

    // The window may be deleted, which clears the QPointer, or only unloaded.
    EXPECT_TRUE(about.isNull() || about->isUnloaded());
    EXPECT_TRUE(openAboutWindows().isEmpty());
    // Closing a secondary window must not start the application's end.
    EXPECT_FALSE(forms::App::isEnding());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    EXPECT_EQ(window->lblStatus->Caption(), status);
    EXPECT_EQ(window->client().socketHandle(), socket);

    formAbout* again = openAbout();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    // The move of 450 units before closing is not kept: a reopened window is centred.
    EXPECT_TRUE(centredOnScreen(again));
    EXPECT_TRUE(win32::isTopmost(again->hWnd()));
}

TEST(Pictures, IconIs32By32In16ColoursAndTheAboutPictureIsAGif)
{
    QImageReader icon(pictures::iconPath());
    const QImage iconImage = icon.read();
    EXPECT_EQ(iconImage.size(), QSize(32, 32));
    // A palette of 1 to 16 colours; a colour count of zero would mean a true colour image.
    EXPECT_LE(iconImage.colorCount(), 16);
    EXPECT_GT(iconImage.colorCount(), 0);

    QImageReader about(pictures::aboutPicturePath());
    // The format comes from the file's contents as QImageReader detects them.
    EXPECT_EQ(about.format(), QByteArray("gif"));
    EXPECT_EQ(about.read().size(), QSize(220, 135));
}

} // namespace
