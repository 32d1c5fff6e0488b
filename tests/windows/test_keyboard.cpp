// The compose and about windows worked with the keys alone, offscreen: Tab goes round the inputs and
// then the buttons, a button with the keys shows it and clicks on Space or Enter, Ctrl+Enter sends
// from anywhere, Escape stops a send and closes the about and log windows.
#include "driver/window_driver.h"

#include "controls/Palette.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/shape.h"
#include "support/loopback_addresses.h"
#include "windows/formAbout.h"
#include "windows/formLog.h"

#include <QTcpServer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace driver;

namespace {

// Takes the connection and never greets: a send to it stays under way.
const QString kSilent = loopback::withPort(loopback::kKeysSilent);

class KeyboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kKeysSilent)), loopback::kPort));
    }

    void TearDown() override { closeEverything(window); }

    // A key to whatever has the focus in the compose window.
    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window->windowHandle(), Qt::Key(keyCode), modifiers);
    }

    void fillFor(const QString& server)
    {
        window->txtServer->setText(server);
        window->txtFrom->setText(QStringLiteral("ann@example.org"));
        window->txtTo->setText(QStringLiteral("bob@example.net"));
        window->txtSubject->setText(QStringLiteral("Hello"));
        window->txtMessage->setText(QStringLiteral("Hi Bob"));
    }

    bool sending() const { return window->cmdSend->Caption() == QStringLiteral("Stop"); }

    QPointer<formMain> window;
    QTcpServer silent;
};

TEST_F(KeyboardTest, TabGoesRoundTheInputsThenTheButtonsInLayoutOrder)
{
    const QList<QWidget*> ring{editorOf(window->txtServer), editorOf(window->txtFrom),
                               editorOf(window->txtTo),     editorOf(window->txtSubject),
                               window->txtMessage->editor(), window->cmdSettings,
                               window->cmdFindSettings,     window->cmdCopies,
                               window->cmdAttach,           window->cmdLog,
                               window->cmdSend,             window->cmdClear,
                               window->cmdAbout,
                               window->FormControl1->pinButton(), window->FormControl1->closeButton()};
    ASSERT_EQ(QApplication::focusWidget(), ring[0]);
    for (int i = 1; i <= ring.size(); ++i) {
        key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), ring[i % ring.size()]) << "after Tab " << i;
    }
    for (int i = ring.size() - 1; i >= 0; --i) {
        key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), ring[i]) << "Shift+Tab to " << i;
    }
    EXPECT_EQ(window->txtMessage->Text(), QString());

    // The buttons a send locks are no stops while it runs.
    fillFor(kSilent);
    window->cmdSend->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(sending());
    window->cmdAbout->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < ring.size(); ++i) {
        key(Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), window->cmdSettings);
        EXPECT_NE(QApplication::focusWidget(), window->cmdCopies);
        EXPECT_NE(QApplication::focusWidget(), window->cmdAttach);
    }
}

TEST_F(KeyboardTest, AButtonWithTheKeysShowsAWhiteOutlineUnlikeTheHoverColour)
{
    const auto outline = [](CommandButton* button) {
        return button->grab().toImage().pixelColor(0, button->height() / 2);
    };
    const auto panel = [](CommandButton* button) { return button->picture()->BackColor(); };
    EXPECT_EQ(outline(window->cmdClear), forms::toQColor(Palette::kLightBlue));

    window->cmdClear->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(outline(window->cmdClear), forms::toQColor(Palette::kFocusMark));
    EXPECT_EQ(panel(window->cmdClear), Palette::kBlack);

    // Under the pointer the panel turns dark blue and the outline stays as it was.
    hover(window->cmdAbout);
    EXPECT_EQ(panel(window->cmdAbout), Palette::kDarkBlue);
    EXPECT_EQ(outline(window->cmdAbout), forms::toQColor(Palette::kLightBlue));

    window->cmdAbout->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(outline(window->cmdClear), forms::toQColor(Palette::kLightBlue));

    // The pin with the keys has a dark frame round it on the title bar.
    auto* mark = window->FormControl1->findChild<forms::Shape*>(QStringLiteral("shapeFocus"));
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isVisible());
    window->FormControl1->pinButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_TRUE(mark->geometry().contains(window->FormControl1->pinButton()->geometry()));
    window->FormControl1->closeButton()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(mark->geometry().contains(window->FormControl1->closeButton()->geometry()));
    window->txtServer->SetFocus();
    EXPECT_FALSE(mark->isVisible());
}

TEST_F(KeyboardTest, SpaceAndEnterClickTheButtonWithTheKeys)
{
    struct Case {
        const char* name;
        int keyCode;
    };
    for (const Case& c : {Case{"Space", Qt::Key_Space}, Case{"Return", Qt::Key_Return}, Case{"Enter", Qt::Key_Enter}}) {
        SCOPED_TRACE(c.name);
        window->txtSubject->setText(QStringLiteral("Hello"));
        window->cmdClear->setFocus(Qt::TabFocusReason);
        key(c.keyCode, c.keyCode == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_EQ(window->txtSubject->Text(), QString());

        const bool wasOnTop = window->FormControl1->isOnTop();
        window->FormControl1->pinButton()->setFocus(Qt::TabFocusReason);
        key(c.keyCode);
        EXPECT_NE(window->FormControl1->isOnTop(), wasOnTop);
    }
    window->FormControl1->pinButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    window->cmdAbout->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(formAbout::instance().exists());
    EXPECT_TRUE(formAbout::instance()->isVisible());

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    window->FormControl1->closeButton()->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(window.isNull() || window->isUnloaded());
    EXPECT_FALSE(formAbout::instance().exists());
}

TEST_F(KeyboardTest, CtrlEnterSendsFromAnyInputAndEscapeStops)
{
    fillFor(kSilent);
    // Enter in the message is a new line, not a send.
    window->txtMessage->SetFocus();
    key(Qt::Key_Return);
    EXPECT_FALSE(sending());
    const QString typed = window->txtMessage->Text();
    EXPECT_EQ(typed.count(QStringLiteral("\r\n")), 1) << typed.toStdString();

    for (QWidget* input : {editorOf(window->txtServer), editorOf(window->txtSubject), window->txtMessage->editor(),
                           static_cast<QWidget*>(window->cmdAbout)}) {
        SCOPED_TRACE(input->objectName().toStdString() + " " + input->metaObject()->className());
        input->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(sending());
        // A second Ctrl+Enter does not stop what the first one started.
        key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
        EXPECT_TRUE(sending());
        EXPECT_FALSE(formAbout::instance().exists());
        key(Qt::Key_Escape);
        EXPECT_FALSE(sending());
        EXPECT_EQ(window->txtMessage->Text(), typed);
    }
    // Escape with no send under way changes nothing.
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->isUnloaded());
}

TEST_F(KeyboardTest, EscapeClosesTheAboutWindowAndTabReachesItsCross)
{
    formAbout::instance()->Show();
    formAbout::instance()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(formAbout::instance().get()));
    QTest::keyClick(formAbout::instance()->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), formAbout::instance()->FormControl1->closeButton());
    QTest::keyClick(formAbout::instance()->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(formAbout::instance().exists());
    EXPECT_FALSE(window->isUnloaded());
}

TEST_F(KeyboardTest, TheLogWindowOpensWithSpaceAndEscapeClosesItFromItsList)
{
    window->cmdLog->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([] { return formLog::instance().exists() && formLog::instance()->isVisible(); }));
    formLog* log = formLog::instance().get();
    log->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(log));
    log->treeSends->setFocus(Qt::TabFocusReason);
    QTest::keyClick(log->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(formLog::instance().exists());
    EXPECT_FALSE(window->isUnloaded());
}

} // namespace
