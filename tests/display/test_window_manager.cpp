// The title bar under a window manager (openbox): a drag on it moves the compose window through the
// window manager, and the pin switches the window's always-on-top state, which the window manager
// publishes in _NET_WM_STATE.
#include "display_driver.h"

#include "platform/forms/image.h"
#include "platform/pointer_capture.h"
#include "platform/window_calls.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<76, DisplayServer::WithWindowManager>();

class WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        // Whether the window manager gives it the keyboard is its own affair: these cases use the
        // pointer only.
        window = display::openComposeWindow();
        ASSERT_TRUE(window->windowHandle() != nullptr && window->windowHandle()->isExposed());
    }

    void TearDown() override { driver::closeEverything(window); }

    QPointer<formMain> window;
};

TEST_F(WindowManagerTest, ADragOnTheTitleBarMovesTheWindowThroughTheWindowManager)
{
    const QPoint start = window->pos();
    const QPoint grip = display::gripOf(window->FormControl1);
    const QPoint shift(60, 40);
    Hand hand;
    bool following = true;
    hand.perform([&] {
        // Once the window manager moves the window, it has the pointer to itself.
        hand.glideTo(grip) && hand.press() && hand.glideTo(grip + shift, 6, Hand::Wait::No);
        following = hand.onGui([] { return win32::isFollowingPointer(); });
        hand.release(1, Hand::Wait::No) && hand.waitUntil(QStringLiteral("the window at its new place"), [&] {
            return window->pos() == start + shift;
        });
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString() << " (at " << window->pos().x() << ","
                           << window->pos().y() << ")";
    EXPECT_FALSE(following);
}

TEST_F(WindowManagerTest, ThePinSwitchesAlwaysOnTopInTheWindowManagersState)
{
    auto* pin = window->FormControl1->findChild<forms::Image*>(QStringLiteral("imgAlwaysOnTop"));
    ASSERT_NE(pin, nullptr);
    const QString id = QString::number(window->winId());
    Hand hand;
    // The window manager answers in its own time: read its state until it says so.
    const auto waitForState = [&](bool above) {
        QElapsedTimer clock;
        clock.start();
        QString state;
        while (hand.run({QStringLiteral("xprop"), QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")},
                        &state)
               && state.contains(QStringLiteral("_NET_WM_STATE_ABOVE")) != above) {
            if (clock.elapsed() > 30000) {
                return hand.fail(QStringLiteral("_NET_WM_STATE stayed: ") + state.trimmed());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return hand.ok();
    };
    bool topmostBetween = false;
    hand.perform([&] {
        hand.glideTo(hand.onGui([pin] { return display::centreOf(pin); })) && hand.click()
            && waitForState(true);
        topmostBetween = hand.onGui([&] { return win32::isTopmost(window->hWnd()); });
        hand.click() && waitForState(false);
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_TRUE(topmostBetween);
    EXPECT_FALSE(win32::isTopmost(window->hWnd()));
}

} // namespace
