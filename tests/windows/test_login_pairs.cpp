// A login belongs to one user on one server. Consent to send it unencrypted is given for that pair
// and asked again for any other (a new user, a new server, None saved earlier with no login), and
// kept with the settings so a new run does not ask again for the same pair. The password held for
// the run belongs to its keyring key: a send to another server asks for that server's password and
// never hands it the first one. Plain scripted servers in clear, so the wire shows every AUTH.
#include "password_steps.h"
#include "settings_steps.h"

#include "controls/FlatChoice.h"
#include "settings/SettingsStore.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "windows/formSettings.h"

#include <QMessageBox>

#include <memory>

#include <gtest/gtest.h>

using namespace password_steps;
using namespace settings_steps;

namespace {

const QString kServerA = loopback::withPort(loopback::kLoginPairA);
const QString kServerB = loopback::withPort(loopback::kLoginPairB);
const QString kSender = u"ann@example.org"_qs;

// A plain server that offers PLAIN in clear and takes one message after the login.
std::unique_ptr<ScriptedSmtpServer> plainLoginServer(const char* address)
{
    auto server = std::make_unique<ScriptedSmtpServer>(QList<QByteArray>{
        "S220 ready\r\n", "C", "S250-plain.test\r\n250 AUTH PLAIN\r\n", "C", "S235 2.7.0 ok\r\n", "C", "S250 ok\r\n",
        "C", "S250 ok\r\n", "C", "S354 go on\r\n", "D", "S250 queued\r\n", "C", "S221 bye\r\n"});
    if (!server->listen(QString::fromLatin1(address))) {
        return nullptr;
    }
    return server;
}

QByteArray plainLine(const QString& user, const QString& password)
{
    return "AUTH PLAIN " + (QByteArray(1, '\0') + user.toUtf8() + QByteArray(1, '\0') + password.toUtf8()).toBase64();
}

// Answers every "unencrypted" warning with the given button and counts them.
class WarningWatch
{
public:
    WarningWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || !box->text().contains(u"unencrypted"_qs)) {
                return;
            }
            ++count;
            box->button(answer)->click();
        });
        m_timer.start(5);
    }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    int count = 0;

private:
    QTimer m_timer;
};

class LoginPairs : public ::testing::Test
{
protected:
    void SetUp() override { openWindow(); }
    void TearDown() override { closeEverything(window); }

    void openWindow()
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
    }

    // A new run of the program as far as the settings go: a fresh compose window reads the file.
    void restart()
    {
        closeEverything(window);
        openWindow();
    }

    formSettings* openSettings() { return settings_steps::openSettings(window); }

    // Opens the settings, lets `change` work in them and saves; false when the window stayed open.
    bool saveSettings(const std::function<void(formSettings*)>& change)
    {
        formSettings* settings = openSettings();
        if (settings == nullptr) {
            return false;
        }
        change(settings);
        click(settings->cmdSave);
        return waitFor([] { return !formSettings::instance().exists(); }, 3000);
    }

    static void setUser(formSettings* settings, const QString& user)
    {
        settings->txtUser->setText(QString());
        typeInto(editorOf(settings->txtUser), user);
    }

    QPointer<formMain> window;
};

// Every order of choosing None and naming a login: the warning comes once per new pair, and never
// again for a pair already agreed to, in this run or the next.
TEST_F(LoginPairs, TheClearLoginWarningBelongsToTheUserOnThisServer)
{
    window->txtServer->setText(kServerA);
    WarningWatch warnings;

    // None saved without a login: nothing to warn about.
    ASSERT_TRUE(saveSettings([](formSettings* s) { clickOption(s, None); }));
    EXPECT_EQ(warnings.count, 0);

    // A login typed later, with None saved earlier: warned on Save.
    ASSERT_TRUE(saveSettings([](formSettings* s) { setUser(s, u"ann"_qs); }));
    EXPECT_EQ(warnings.count, 1) << "a login put in clear without a word";

    // The same pair again: no second question.
    ASSERT_TRUE(saveSettings([](formSettings*) {}));
    EXPECT_EQ(warnings.count, 1);

    // A new user with None saved: asked again; refused, nothing changes and the window stays.
    warnings.answer = QMessageBox::No;
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    setUser(settings, u"bob"_qs);
    click(settings->cmdSave);
    EXPECT_EQ(warnings.count, 2);
    ASSERT_TRUE(formSettings::instance().exists()) << "a new user saved in clear without a word";
    click(settings->cmdCancel);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_EQ(window->connectionSettings().user, u"ann"_qs);

    // Agreed for bob; the next run finds that agreement kept.
    warnings.answer = QMessageBox::Yes;
    ASSERT_TRUE(saveSettings([](formSettings* s) { setUser(s, u"bob"_qs); }));
    EXPECT_EQ(warnings.count, 3);
    restart();
    window->txtServer->setText(kServerA);
    ASSERT_TRUE(saveSettings([](formSettings*) {}));
    EXPECT_EQ(warnings.count, 3) << "asked again after a restart for the same pair";

    // The user first, then None: asked when None is chosen, not again on Save.
    ASSERT_TRUE(saveSettings([](formSettings* s) { clickOption(s, Automatic); }));
    ASSERT_TRUE(saveSettings([](formSettings* s) {
        setUser(s, u"carol"_qs);
        clickOption(s, None);
    }));
    EXPECT_EQ(warnings.count, 4);

    // The same user on another server is a new pair.
    window->txtServer->setText(kServerB);
    ASSERT_TRUE(saveSettings([](formSettings*) {}));
    EXPECT_EQ(warnings.count, 5);
}

// None agreed to for A: a send to B (only the server field changed) asks before the login goes out;
// refused, B sees no AUTH at all.
TEST_F(LoginPairs, NoAuthInClearReachesAServerNobodyAgreedTo)
{
    window->txtServer->setText(kServerA);
    WarningWatch warnings;
    ASSERT_TRUE(saveSettings([](formSettings* s) {
        setUser(s, u"ann"_qs);
        clickOption(s, None);
    }));
    ASSERT_EQ(warnings.count, 1);

    auto serverB = plainLoginServer(loopback::kLoginPairB);
    ASSERT_TRUE(serverB);
    window->txtServer->setText(QString());
    fillIn(window, kServerB, kSender);
    warnings.answer = QMessageBox::No;
    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return warnings.count == 2; }, 5000)) << "no warning before a login in clear to B";
    ASSERT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }));
    EXPECT_EQ(window->lblStatus->Caption(), u"Status : Ready to e-mail"_qs);
    QTest::qWait(100);
    EXPECT_FALSE(serverB->received().contains("AUTH")) << serverB->received().toStdString();
    EXPECT_FALSE(formPassword::instance().exists() && formPassword::instance()->isVisible());
}

// A, then B, then A: B gets its own password window and never A's password; back at A the
// password of A is still held for the run.
TEST_F(LoginPairs, APasswordGoesOnlyToTheServerItWasTypedFor)
{
    const QString passwordA = u"Pass-for-A-1"_qs;
    const QString passwordB = u"Pass-for-B-2"_qs;
    window->txtServer->setText(kServerA);
    WarningWatch warnings;
    // Any other box (an error) is answered and shown, so nothing waits on it.
    Watch watch(window);
    watch.answer = u"&Yes"_qs;
    ASSERT_TRUE(saveSettings([](formSettings* s) {
        setUser(s, u"ann"_qs);
        clickOption(s, None);
    }));

    const auto sendTo = [&](const char* address, const QString& typed, bool expectAsked) -> QByteArray {
        auto server = plainLoginServer(address);
        if (!server) {
            ADD_FAILURE() << "cannot listen on " << address;
            return {};
        }
        window->txtServer->setText(QString());
        window->txtFrom->setText(QString());
        window->txtTo->setText(QString());
        window->txtSubject->setText(QString());
        window->txtMessage->setText(QString());
        fillIn(window, loopback::withPort(address), kSender);
        click(window->cmdSend);
        formPassword* asking = passwordWindow(expectAsked ? 5000 : 500);
        if (expectAsked) {
            EXPECT_NE(asking, nullptr) << "no password window for " << address;
            if (asking == nullptr) {
                return server->received();
            }
            EXPECT_EQ(asking->lblPrompt->Caption(), formPassword::promptFor(u"ann"_qs, loopback::withPort(address)));
            type(asking, typed);
            QTest::keyClick(asking->windowHandle(), Qt::Key_Return);
        } else {
            EXPECT_EQ(asking, nullptr) << "asked again for " << address;
        }
        EXPECT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }));
        EXPECT_EQ(window->lblStatus->Caption(), u"Status : Your e-mail is successfully sent."_qs)
            << watch.boxes.join(u'\n').toStdString();
        waitFor([&] { return server->connectionEnded(); }, 2000);
        return server->received();
    };

    const QByteArray wireA = sendTo(loopback::kLoginPairA, passwordA, true);
    EXPECT_TRUE(wireA.contains(plainLine(u"ann"_qs, passwordA))) << wireA.toStdString();

    const QByteArray wireB = sendTo(loopback::kLoginPairB, passwordB, true);
    EXPECT_TRUE(wireB.contains(plainLine(u"ann"_qs, passwordB)));
    EXPECT_FALSE(wireB.contains(plainLine(u"ann"_qs, passwordA))) << "A's password went to B";

    const QByteArray wireA2 = sendTo(loopback::kLoginPairA, QString(), false);
    EXPECT_TRUE(wireA2.contains(plainLine(u"ann"_qs, passwordA)));
    EXPECT_FALSE(wireA2.contains(plainLine(u"ann"_qs, passwordB))) << "B's password went to A";
}

} // namespace
