// The title bar on a bare X server, where no window manager moves windows: a drag on it moves the
// compose window by following the pointer.
#include "display_driver.h"

#include "platform/pointer_capture.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<75>();

TEST(TitleBarWithoutWindowManager, ADragFollowsThePointer)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(window->windowHandle() != nullptr && window->windowHandle()->isExposed());
    const QPoint start = window->pos();
    const QPoint grip = display::gripOf(window->FormControl1);
    const QPoint shift(60, 40);
    Hand hand;
    bool following = false;
    hand.perform([&] {
        hand.glideTo(grip) && hand.press() && hand.glideTo(grip + shift / 2, 3);
        following = hand.onGui([] { return win32::isFollowingPointer(); });
        hand.glideTo(grip + shift, 3) && hand.release()
            && hand.waitUntil(QStringLiteral("the window at its new place"),
                              [&] { return window->pos() == start + shift; });
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_TRUE(following);
    EXPECT_FALSE(win32::isFollowingPointer());
    driver::closeEverything(window);
}

} // namespace
