// The copies window on a real X display, worked by a hand through the X server: a click on Cc/Bcc
// opens it with the keys in Cc, Tab moves to Bcc, Enter keeps what was typed and the button counts
// it; Escape closes it and keeps nothing.
#include "display_driver.h"

#include "windows/formCopies.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<77>();

bool copiesShown()
{
    return formCopies::instance().exists() && formCopies::instance()->windowHandle() != nullptr
        && formCopies::instance()->windowHandle()->isExposed();
}

bool copiesClosed()
{
    return !formCopies::instance().exists();
}

TEST(CopiesKeys, TabEnterAndEscapeOnARealDisplay)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));

    const auto openByHand = [&](Hand& hand) {
        // Into the subject field first, as a hand comes to the window, then onto the button.
        return hand.glideTo(hand.onGui([&] {
            return display::centreOf(driver::editorOf(window->txtSubject));
        })) && hand.click()
            && hand.glideTo(hand.onGui([&] { return display::centreOf(window->cmdCopies); })) && hand.click()
            && hand.waitUntil(
                QStringLiteral("the copies window to exist"), [] { return formCopies::instance().exists(); },
                5000)
            && hand.waitUntil(QStringLiteral("the copies window to show"), copiesShown)
            // With no window manager nobody gives a new window the keys; the program asked for
            // them before the window was mapped, so it asks again, as a window manager would.
            && (hand.onGui([] { formCopies::instance()->activateWindow(); }), true)
            && hand.waitUntil(QStringLiteral("the copies window to take the keys"),
                              [] { return formCopies::instance()->isActiveWindow(); })
            && hand.waitUntil(QStringLiteral("the keys in Cc"),
                              [] { return driver::editorOf(formCopies::instance()->txtCc)->hasFocus(); });
    };
    Hand hand;
    hand.perform([&] {
        openByHand(hand) && hand.type(QStringLiteral("ann@example.net")) && hand.key(QStringLiteral("Tab"))
            && hand.waitUntil(QStringLiteral("the keys in Bcc"),
                              [] { return driver::editorOf(formCopies::instance()->txtBcc)->hasFocus(); })
            && hand.type(QStringLiteral("bob@example.net, carl@example.net"))
            && hand.waitUntil(QStringLiteral("the Bcc typed"),
                              [] {
                                  return formCopies::instance()->txtBcc->Text()
                                      == QStringLiteral("bob@example.net, carl@example.net");
                              })
            && hand.key(QStringLiteral("Return"))
            && hand.waitUntil(QStringLiteral("Enter to close the window"), copiesClosed)
            && hand.waitUntil(QStringLiteral("the button to count three"),
                              [&] { return window->cmdCopies->Caption() == QStringLiteral("Cc/Bcc (3)"); })
            && openByHand(hand) && hand.type(QStringLiteral(", dora@example.net"))
            && hand.key(QStringLiteral("Escape"))
            && hand.waitUntil(QStringLiteral("Escape to close the window"), copiesClosed);
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc (3)"));
    EXPECT_EQ(window->cmdCopies->ToolTipText(),
              QStringLiteral("Cc: ann@example.net\nBcc: bob@example.net, carl@example.net"));
    driver::closeEverything(window);
}

} // namespace
