// Hover and leave on a real X display: the pointer glides over Send Mail and away, and the screen
// shows the button lit, then dark again, however the pointer leaves the program's windows.
#include "display_driver.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<74>();

const QRgb kHover = qRgb(0, 0, 130);
const QRgb kNormal = qRgb(0, 0, 0);

class HoverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        window = display::openComposeWindow();
        ASSERT_TRUE(window->windowHandle() != nullptr && window->windowHandle()->isExposed());
        picture = window->cmdSend->picture();
        // A little way left of the window, level with the button; the way there keeps clear of the
        // fields, so none of them holds the capture.
        const QRect compose = window->frameGeometry();
        outside = QPoint(compose.left() - 40, display::centreOf(picture).y());
        parking = QPoint(compose.left() - 200, compose.center().y());
    }

    void TearDown() override { driver::closeEverything(window); }

    // Points inside the button's picture, clear of the caption, on the screen.
    QList<QPoint> samples(bool leftHalfOnly = false) const
    {
        const int w = picture->width();
        const int h = picture->height();
        QList<QPoint> points{{2, 2}, {2, h - 3}, {w / 4, 2}};
        if (!leftHalfOnly) {
            points << QPoint(w - 3, 2) << QPoint(w - 3, h - 3);
        }
        for (QPoint& p : points) {
            p = picture->mapToGlobal(p);
        }
        return points;
    }

    static bool shows(const QList<QPoint>& points, QRgb colour)
    {
        for (const QPoint& p : points) {
            if (display::screenColour(p) != colour) {
                return false;
            }
        }
        return true;
    }

    bool hoverSendMail(Hand& hand, QPoint over, bool leftHalfOnly = false)
    {
        return hand.glideTo(parking) && hand.glideTo(outside) && hand.glideTo(over)
            && hand.waitUntil(QStringLiteral("the button to show the hover colour"),
                              [this, leftHalfOnly] { return shows(samples(leftHalfOnly), kHover); });
    }

    QPointer<formMain> window;
    forms::PictureBox* picture = nullptr;
    QPoint outside;
    QPoint parking;
};

TEST_F(HoverTest, GlidingOverSendMailAndOffTheWindowLightsItThenDarkensIt)
{
    const QPoint centre = display::centreOf(picture);
    Hand hand;
    hand.perform([&] {
        hoverSendMail(hand, centre) && hand.glideTo(outside)
            && hand.waitUntil(QStringLiteral("the button to show its normal colour"),
                              [this] { return shows(samples(), kNormal); });
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
}

TEST_F(HoverTest, AFlickStraightOffTheWindowDarkensTheButton)
{
    // One move from the button to beyond the window: the window hears only that the pointer left.
    const QPoint centre = display::centreOf(picture);
    Hand hand;
    hand.perform([&] {
        hoverSendMail(hand, centre) && hand.glideTo(parking, 1)
            && hand.waitUntil(QStringLiteral("the button to show its normal colour"),
                              [this] { return shows(samples(), kNormal); });
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
}

TEST_F(HoverTest, GoingOntoAnotherProgramsWindowOverTheButtonDarkensIt)
{
    // xev's window lies over the right half of the button; the pointer goes from the button onto
    // it, near the button's right edge, so it still lies over the button's area.
    const QRect button(picture->mapToGlobal(QPoint(0, 0)), picture->size());
    display::OtherProgram other;
    ASSERT_TRUE(
        other.start(QRect(button.center().x(), button.top() - 30, button.width(), button.height() + 60)))
        << "xev did not open its window";
    const QPoint onOther(button.right() - 3, button.center().y());
    Hand hand;
    hand.perform([&] {
        hoverSendMail(hand, QPoint(button.left() + 6, button.center().y()), true) && hand.glideTo(onOther, 4)
            && hand.waitUntil(QStringLiteral("the button to show its normal colour"),
                              [this] { return shows(samples(true), kNormal); });
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_TRUE(other.logged(QStringLiteral("MotionNotify")).contains(onOther));
}

} // namespace
