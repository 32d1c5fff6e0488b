// The settings window worked with the keys alone, offscreen: Tab goes round its inputs and then its
// buttons and passes over what is locked for the way of logging in chosen; Space and Enter click
// the button with the keys (Sign out included) while Enter elsewhere still saves; the line under
// the protection chooser fits its row whatever it says.
#include "driver/window_driver.h"
#include "settings_steps.h"

#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "windows/formSettings.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using namespace driver;
using namespace settings_steps;

namespace {

const QString kServer = QStringLiteral("smtp.example.org:587");
const QString kSender = QStringLiteral("ann@example.org");

enum Login { Password, Microsoft, Google, Other };

class SettingsKeysTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        window->txtServer->setText(kServer);
        window->txtFrom->setText(kSender);
        settings = openSettings(window);
        ASSERT_NE(settings, nullptr);
    }

    void TearDown() override { closeEverything(window); }

    void key(int keyCode, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(settings->windowHandle(), Qt::Key(keyCode), modifiers);
    }

    void chooseLogin(Login login)
    {
        FlatChoice* choice = settings->chcLogin;
        const QPoint at = choice->mapTo(settings, choice->optionRect(login).center());
        QTest::mouseMove(settings->windowHandle(), at - QPoint(2, 2));
        QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, at);
        ASSERT_EQ(choice->current(), int(login));
    }

    // Tabs from the first stop until the focus is back there; the stops in order.
    QList<QWidget*> tabRound()
    {
        settings->chcSecurity->setFocus(Qt::TabFocusReason);
        QList<QWidget*> stops{QApplication::focusWidget()};
        for (int i = 0; i < 40; ++i) {
            key(Qt::Key_Tab);
            if (QApplication::focusWidget() == stops.constFirst()) {
                break;
            }
            stops << QApplication::focusWidget();
        }
        return stops;
    }

    static bool closed() { return !formSettings::instance().exists(); }

    QPointer<formMain> window;
    formSettings* settings = nullptr;
};

// Answers Yes in the next message box once it is open.
void agreeInNextBox()
{
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            agreeInNextBox();
            return;
        }
        box->button(QMessageBox::Yes)->click();
    });
}

QStringList namesOf(const QList<QWidget*>& widgets)
{
    QStringList names;
    for (QWidget* widget : widgets) {
        QWidget* named = widget;
        // A field's editor is named by its field.
        while (named != nullptr && named->objectName().isEmpty()) {
            named = named->parentWidget();
        }
        names << (named != nullptr ? named->objectName() : QStringLiteral("?"));
    }
    return names;
}

TEST_F(SettingsKeysTest, TabReachesEveryButtonAndPassesOverWhatIsLocked)
{
    const QStringList buttons{u"cmdUseSender"_qs, u"cmdFind"_qs, u"cmdCheck"_qs, u"cmdBrowse"_qs};
    const QStringList closing{u"cmdSave"_qs, u"cmdCancel"_qs};
    struct Case
    {
        const char* name;
        Login login;
        QStringList stops;
    };
    const Case cases[] = {
        // The OAuth2 rows are locked, Sign in and Sign out disabled.
        {"Password", Password,
         QStringList{u"chcSecurity"_qs, u"txtUser"_qs, u"txtPassword"_qs, u"chkRemember"_qs, u"txtCaFile"_qs,
                     u"chcLogin"_qs}
             + buttons + closing},
        // The password locked, the check box disabled, the provider's addresses locked.
        {"Microsoft", Microsoft,
         QStringList{u"chcSecurity"_qs, u"txtUser"_qs, u"txtCaFile"_qs, u"chcLogin"_qs, u"txtClientId"_qs,
                     u"txtClientSecret"_qs}
             + buttons + QStringList{u"cmdSignIn"_qs, u"cmdSignOut"_qs} + closing},
        {"Other", Other,
         QStringList{u"chcSecurity"_qs, u"txtUser"_qs, u"txtCaFile"_qs, u"chcLogin"_qs, u"txtClientId"_qs,
                     u"txtClientSecret"_qs, u"txtAuthorizationUrl"_qs, u"txtTokenUrl"_qs, u"txtScope"_qs}
             + buttons + QStringList{u"cmdSignIn"_qs, u"cmdSignOut"_qs} + closing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chooseLogin(c.login);
        const QList<QWidget*> stops = tabRound();
        EXPECT_EQ(namesOf(stops), c.stops) << namesOf(stops).join(u' ').toStdString();
        // Shift+Tab goes the same way back.
        for (qsizetype i = stops.size() - 1; i >= 0; --i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_EQ(QApplication::focusWidget(), stops.at(i)) << "Shift+Tab to " << i;
        }
    }
    EXPECT_FALSE(closed());
}

TEST_F(SettingsKeysTest, SpaceAndEnterClickTheButtonWithTheKeysAndASignOutNeedsNoPointer)
{
    // Enter on Sender fills the user name and leaves the window open.
    settings->txtUser->setText(QString());
    settings->cmdUseSender->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(settings->txtUser->Text(), kSender);
    ASSERT_FALSE(closed());

    // Saved with Enter on Save: Microsoft with a client ID.
    chooseLogin(Microsoft);
    settings->txtClientId->setText(u"client-id-keys"_qs);
    settings->cmdSave->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(closed));
    ASSERT_EQ(window->connectionSettings().login, ConnectionSettings::Login::Microsoft);

    // Signed in, then signed out with the keys alone.
    Credentials& credentials = window->credentials();
    const QString key = Credentials::keyFor(kSender, kServer);
    credentials.holdTokens(key, SecretBytes::fromText(u"at-keys-1"_qs),
                           QDateTime::currentDateTimeUtc().addSecs(3600),
                           SecretBytes::fromText(u"rt-keys-1"_qs));
    settings = openSettings(window);
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(settings->lblSignedIn->Caption(), SendWords::signedInAs(kSender));
    settings->cmdSignOut->setFocus(Qt::TabFocusReason);
    this->key(Qt::Key_Space);
    EXPECT_FALSE(credentials.hasRefreshToken(key));
    EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);
    EXPECT_FALSE(closed());

    // Enter on Cancel cancels: the client ID changed here is not saved.
    settings->txtClientId->setText(u"changed"_qs);
    this->key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), settings->cmdSave);
    this->key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), settings->cmdCancel);
    this->key(Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_EQ(window->connectionSettings().clientId, u"client-id-keys"_qs);

    // Enter in an input still saves, Escape on a button still cancels.
    settings = openSettings(window);
    ASSERT_NE(settings, nullptr);
    settings->cmdBrowse->setFocus(Qt::TabFocusReason);
    this->key(Qt::Key_Escape);
    ASSERT_TRUE(waitFor(closed));
    settings = openSettings(window);
    ASSERT_NE(settings, nullptr);
    settings->txtClientId->setText(u"client-id-enter"_qs);
    editorOf(settings->txtClientId)->setFocus(Qt::TabFocusReason);
    this->key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_EQ(window->connectionSettings().clientId, u"client-id-enter"_qs);
}

TEST_F(SettingsKeysTest, TheLineUnderTheChooserFitsItsRowWhateverItSays)
{
    // Drawn on one line and cut at the label's edge: every text it can show must fit.
    forms::Label* line = settings->lblAutomatic;
    const QFontMetrics metrics(line->font());
    const QRect inside = settings->shapeBorder->geometry();
    EXPECT_LE(line->geometry().right(), inside.right());
    for (const char* server : {"smtp.example.org:587", "smtp.example.org:2525", "", "[2001:db8::25]:65535"}) {
        for (bool login : {false, true}) {
            for (int security = 0; security < 4; ++security) {
                const QString words = formSettings::automaticLine(QString::fromLatin1(server), login,
                                                                  SendRequest::Security(security));
                SCOPED_TRACE(words.toStdString());
                EXPECT_LE(metrics.horizontalAdvance(words), line->width());
            }
        }
    }
    // The one a person meets: None chosen with a login, agreed to in the box that asks.
    settings->txtUser->setText(kSender);
    agreeInNextBox();
    clickOption(settings, None);
    ASSERT_EQ(settings->lblAutomatic->Caption(),
              u"Port 587: no encryption: the login and the message travel in clear"_qs);
    EXPECT_LE(metrics.horizontalAdvance(settings->lblAutomatic->Caption()), line->width());
}

} // namespace
