// The compose window's first-start "Find settings" button, offscreen with real clicks: with no
// server saved it lies beside the empty server field on nothing else and goes once the field holds
// text; clicking it opens the real settings window and runs its find, inside a private namespace
// whose resolv.conf names the tests' own name server, and the row taken fills the server field.
#include "driver/window_driver.h"

#include "support/loopback_addresses.h"
#include "support/private_namespace.h"
#include "support/test_name_server.h"
#include "windows/formFoundSettings.h"
#include "windows/formSettings.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace driver;

namespace {

QRectF placeOf(const forms::Control* control)
{
    return QRectF(control->Left(), control->Top(), control->Width(), control->Height());
}

class FirstStartFindTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
    }

    void TearDown() override { closeEverything(window); }

    QPointer<formMain> window;
};

TEST_F(FirstStartFindTest, ShowsBesideTheEmptyServerFieldOnNothingElseAndGoesOnceTextIsTyped)
{
    CommandButton* button = window->cmdFindSettings;
    ASSERT_TRUE(window->txtServer->Text().isEmpty());
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->ToolTipText(), u"Find settings: your server from your e-mail address"_qs);
    EXPECT_EQ(button->accessibleName(), u"Find settings"_qs);

    // On the server field's row, right of it, inside the window's outline, and on no other control.
    const QRectF placed = placeOf(button);
    const QRectF field = placeOf(window->txtServer);
    EXPECT_GE(placed.left(), field.right());
    EXPECT_EQ(placed.top(), field.top());
    EXPECT_TRUE(placeOf(window->shapeBorder).contains(placed));
    // The strip is narrow: its caption must still show whole.
    EXPECT_LE(button->captionLabel()->width(), button->picture()->width());
    for (const forms::Control* other : window->findChildren<forms::Control*>(Qt::FindDirectChildrenOnly)) {
        if (other != button && other != window->shapeBorder) {
            EXPECT_FALSE(placeOf(other).intersects(placed)) << other->objectName().toStdString();
        }
    }

    // Typed into, the field holds text: the button goes and Tab passes it by.
    editorOf(window->txtServer)->setFocus(Qt::TabFocusReason);
    type(window, u"m"_qs);
    ASSERT_EQ(window->txtServer->Text(), u"m"_qs);
    EXPECT_FALSE(button->isVisible());
    window->cmdSettings->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->cmdCopies);
}

// The button runs the settings window's own find: the Gmail row taken with Enter fills the server
// field, and the button is gone; Cancel puts the empty field back, and the button with it.
TEST_F(FirstStartFindTest, RunsTheSettingsWindowsFindAndTheRowTakenFillsTheServerField)
{
    if (!PrivateNamespace::enter(
            {"nameserver " + QByteArray(loopback::kFirstStartNameServer) + "\noptions timeout:1 attempts:1\n",
             {}})) {
        return;
    }
    TestNameServer names(QString::fromLatin1(loopback::kFirstStartNameServer));
    ASSERT_TRUE(names.isListening()) << names.error().toStdString();
    names.addMailExchanges(u"e.discovery.test"_qs, {{10, u"aspmx.l.google.com"_qs}});
    window->txtFrom->setText(u"ann@e.discovery.test"_qs);
    // The settings window the button opens, made first so its finder's waits are the test's.
    formSettings* settings = formSettings::instance().get();
    settings->finder().setTimeouts(2000, 1500);

    // With the keys: Tab from Settings reaches the button, and Space clicks it.
    window->cmdSettings->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), window->cmdFindSettings);
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    ASSERT_EQ(formSettings::instance().get(), settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->cmdFind->Caption(), u"Stop"_qs);
    EXPECT_TRUE(settings->lblFind->Caption().startsWith(u"Looking up e.discovery.test\u2026"_qs))
        << settings->lblFind->Caption().toStdString();

    const auto listOpen = [] {
        return formFoundSettings::instance().exists() && formFoundSettings::instance()->isActiveWindow();
    };
    ASSERT_TRUE(waitFor(listOpen, 15000)) << settings->lblFind->Caption().toStdString();
    QListWidget* rows = formFoundSettings::instance()->lstFound;
    ASSERT_GE(rows->count(), 1);
    EXPECT_TRUE(rows->item(0)->text().startsWith(u"smtp.gmail.com:465"_qs))
        << rows->item(0)->text().toStdString();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !listOpen(); }));
    EXPECT_EQ(window->txtServer->Text(), u"smtp.gmail.com:465"_qs);
    EXPECT_FALSE(window->cmdFindSettings->isVisible());

    click(settings->cmdCancel);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_TRUE(window->txtServer->Text().isEmpty());
    EXPECT_TRUE(window->cmdFindSettings->isVisible());
}

} // namespace
