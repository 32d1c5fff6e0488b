// A pointer that jumps instead of gliding (a tap on a touch screen, a remote desktop, a pen): one
// move straight onto a control and a click at once, with no move in between. Every click must land
// on the control under the pointer, whichever control held the pointer before.
#include "display_driver.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<77>();

class PointerJumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        window = display::openComposeWindow();
        ASSERT_TRUE(window->windowHandle() != nullptr && window->windowHandle()->isExposed());
        ASSERT_TRUE(display::hasKeyboard(window));
    }

    void TearDown() override { driver::closeEverything(window); }

    // One move onto the middle of the widget and a click straight after it, without waiting for
    // the program to see the move first.
    static bool jumpAndClick(Hand& hand, QWidget* widget)
    {
        const QPoint at = hand.onGui([widget] { return display::centreOf(widget); });
        return hand.glideTo(at, 1, Hand::Wait::No) && hand.click();
    }

    bool focusIn(Hand& hand, QWidget* editor, const char* name)
    {
        return hand.waitUntil(QStringLiteral("the focus in ") + QString::fromLatin1(name),
                              [editor] { return QApplication::focusWidget() == editor; }, 5000);
    }

    QPointer<formMain> window;
};

TEST_F(PointerJumpTest, EveryClickAfterAJumpLandsOnTheControlUnderThePointer)
{
    window->txtServer->setText(QStringLiteral("mail.example.org"));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtMessage->setText(QStringLiteral("Hello"));
    QWidget* server = driver::editorOf(window->txtServer);
    QWidget* to = driver::editorOf(window->txtTo);
    QWidget* subject = driver::editorOf(window->txtSubject);
    QWidget* message = window->txtMessage->editor();
    Hand hand;
    QString shown;
    hand.perform([&] {
        // Field to field, field to button, button to field, and a button right after a button.
        jumpAndClick(hand, to) && focusIn(hand, to, "the recipient field")
            && jumpAndClick(hand, subject) && focusIn(hand, subject, "the subject field")
            && jumpAndClick(hand, window->cmdSend->picture())
            && display::closeBoxWithTheMouse(hand, &shown)
            && jumpAndClick(hand, message) && focusIn(hand, message, "the message")
            && jumpAndClick(hand, window->cmdClear->picture())
            && hand.waitUntil(QStringLiteral("Clear to empty the fields"),
                              [this] { return window->txtServer->Text().isEmpty(); }, 5000)
            && jumpAndClick(hand, window->cmdSend->picture())
            && display::closeBoxWithTheMouse(hand)
            && hand.waitUntil(QStringLiteral("the cursor waiting in the first blank field"),
                              [this, server] { return window->focusWidget() == server; }, 5000)
            && jumpAndClick(hand, to)
            && focusIn(hand, to, "the recipient field");
    });
    EXPECT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(shown, QStringLiteral("Please fillup all the text fields."));
}

} // namespace
