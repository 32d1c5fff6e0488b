// The boxes that Send Mail raises, closed with the mouse on a real X display: the program's windows
// on Qt's X platform in this process, the pointer and the keys driven through the X server as a
// hand drives them.
#include "display_driver.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<71>();

QString textOf(QWidget* input)
{
    if (auto* line = qobject_cast<QLineEdit*>(input)) {
        return line->text();
    }
    auto* plain = qobject_cast<QPlainTextEdit*>(input);
    return plain != nullptr ? plain->toPlainText() : QString();
}

class MessageBoxesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        window = display::openComposeWindow();
        ASSERT_TRUE(display::hasKeyboard(window));
    }

    void TearDown() override { driver::closeEverything(window); }

    // The five inputs, by name, with the widget that takes the keys.
    QList<std::pair<const char*, QWidget*>> inputs() const
    {
        return {{"server", driver::editorOf(window->txtServer)},
                {"sender", driver::editorOf(window->txtFrom)},
                {"recipient", driver::editorOf(window->txtTo)},
                {"subject", driver::editorOf(window->txtSubject)},
                {"message", window->txtMessage->editor()}};
    }

    void clearInputs()
    {
        for (TextBox* field : {window->txtServer, window->txtFrom, window->txtTo, window->txtSubject}) {
            field->setText(QString());
        }
        window->txtMessage->setText(QString());
    }

    // Clicks into `input` and waits until it has the keys; the window gets them back first, as a
    // window manager would give them after a box.
    bool focusByHand(Hand& hand, QWidget* input)
    {
        hand.onGui([this] { window->activateWindow(); });
        return hand.waitUntil(QStringLiteral("the compose window to be active"),
                              [this] { return window->isActiveWindow(); })
            && hand.glideTo(hand.onGui([input] { return display::centreOf(input); })) && hand.click()
            && hand.waitUntil(QStringLiteral("the input to have the focus"),
                              [input] { return input->hasFocus(); });
    }

    bool clickSendMail(Hand& hand)
    {
        return hand.glideTo(hand.onGui([this] { return display::centreOf(window->cmdSend); }))
            && hand.click();
    }

    QPointer<formMain> window;
};

TEST_F(MessageBoxesTest, TheBlankFieldBoxClosesWithAClickOnOkWhereverTheFocusWas)
{
    for (const auto& [name, input] : inputs()) {
        SCOPED_TRACE(name);
        clearInputs();
        Hand hand;
        QString shown;
        hand.perform([&] {
            focusByHand(hand, input) && hand.type(QStringLiteral("Hello"))
                && hand.waitUntil(QStringLiteral("the text typed"),
                                  [input] { return textOf(input) == QStringLiteral("Hello"); })
                && clickSendMail(hand) && display::closeBoxWithTheMouse(hand, &shown);
        });
        ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
        EXPECT_EQ(shown, QStringLiteral("Please fillup all the text fields."));
        EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail"));
    }
}

TEST_F(MessageBoxesTest, TheLineBreakBoxClosesWithAClickOnOk)
{
    // A line break only comes into a one-line field by pasting.
    window->txtServer->setText(QStringLiteral("127.0.0.1"));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtTo->setText(QStringLiteral("bob@example.net\r\nRCPT TO:<eve@example.com>"));
    window->txtSubject->setText(QStringLiteral("Hi"));
    window->txtMessage->setText(QStringLiteral("Hello"));
    Hand hand;
    QString shown;
    hand.perform([&] {
        focusByHand(hand, window->txtMessage->editor()) && clickSendMail(hand)
            && display::closeBoxWithTheMouse(hand, &shown);
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(shown, QStringLiteral("Server, addresses and subject must each be on one line."));
}

} // namespace
