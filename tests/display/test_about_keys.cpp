// The about window opened with the keys under a window manager (openbox), the keys going through
// the X server with xdotool: Return or Space on About opens it with the keys in it, so Escape
// closes it instead of going on to the compose window. Nothing here activates it for the program.
#include "display_driver.h"

#include "windows/formAbout.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<78, DisplayServer::WithWindowManager>();

bool aboutShown()
{
    return formAbout::instance().exists() && formAbout::instance()->windowHandle() != nullptr
        && formAbout::instance()->windowHandle()->isExposed();
}

TEST(AboutByKeys, ReturnOrSpaceOnAboutGivesItTheKeysAndEscapeClosesIt)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));
    Hand hand;
    for (const char* keyName : {"Return", "space"}) {
        SCOPED_TRACE(keyName);
        hand.perform([&] {
            hand.waitUntil(QStringLiteral("the compose window to have the keys"),
                           [&] { return window->isActiveWindow(); })
                && (hand.onGui([&] { window->cmdAbout->setFocus(Qt::TabFocusReason); }), true)
                && hand.waitUntil(QStringLiteral("the keys on About"),
                                  [&] { return QApplication::focusWidget() == window->cmdAbout; })
                && hand.key(QString::fromLatin1(keyName))
                && hand.waitUntil(QStringLiteral("the about window to show"), aboutShown)
                && hand.waitUntil(QStringLiteral("About to take the keys"),
                                  [] { return aboutShown() && formAbout::instance()->isActiveWindow(); })
                && hand.key(QStringLiteral("Escape"))
                && hand.waitUntil(QStringLiteral("Escape to close About"),
                                  [] { return !formAbout::instance().exists(); });
        });
        ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
        EXPECT_FALSE(window.isNull() || window->isUnloaded());
    }
    driver::closeEverything(window);
}

} // namespace
