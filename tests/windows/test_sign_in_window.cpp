// The small window of a browser sign-in, driven offscreen from the compose window: Send Mail with an
// OAuth2 login and no token opens "Sign in to Microsoft in your browser…" over the compose window
// with nothing connected; its Cancel (and Escape) end the send as Stop does. The server is one of our
// own, not Microsoft's: the question whether Microsoft's sign-in may go there is answered Yes first.
#include "driver/window_driver.h"

#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "support/loopback_addresses.h"
#include "windows/formSignIn.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace driver;

namespace {

struct Way
{
    const char* name;
    std::function<void(formSignIn*)> cancel;
};

class SignInWindowTest : public ::testing::TestWithParam<Way>
{
};

TEST_P(SignInWindowTest, WaitsForTheBrowserWithNothingConnectedAndCancelEndsTheSend)
{
    // The mail server's address is held listening, so a connection made too early would show.
    QTcpServer held;
    ASSERT_TRUE(held.listen(QHostAddress(QString::fromLatin1(loopback::kSettingsSignIn)), loopback::kPort));
    QPointer<formMain> window = openComposeWindow();
    ConnectionSettings settings;
    settings.security = SendRequest::Security::StartTls;
    settings.user = u"ann@example.org"_qs;
    settings.login = ConnectionSettings::Login::Microsoft;
    settings.clientId = u"00000000-aaaa-bbbb-cccc-000000000000"_qs;
    window->setConnectionSettings(settings);
    QUrl opened;
    window->session().signIn().setOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    window->txtServer->setText(loopback::withPort(loopback::kSettingsSignIn));
    window->txtFrom->setText(settings.user);
    window->txtTo->setText(u"bob@example.net"_qs);
    window->txtSubject->setText(u"Hello"_qs);
    window->txtMessage->setText(u"Hi"_qs);
    QString question;
    QTimer agree;
    QObject::connect(&agree, &QTimer::timeout, [&question] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && box->button(QMessageBox::Yes) != nullptr) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    agree.start(5);
    click(window->cmdSend);

    ASSERT_TRUE(waitFor([] { return formSignIn::instance().exists() && formSignIn::instance()->isVisible(); }));
    formSignIn* signIn = formSignIn::instance().get();
    agree.stop();
    EXPECT_EQ(question, SendWords::tokenHostQuestion(QString::fromLatin1(loopback::kSettingsSignIn), u"Microsoft"_qs));
    EXPECT_EQ(signIn->lblWaiting->Caption(), u"Sign in to Microsoft in your browser\u2026"_qs);
    EXPECT_EQ(QApplication::activeModalWidget(), signIn);
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kSigningIn);
    EXPECT_EQ(window->cmdSend->Caption(), u"Stop"_qs);
    EXPECT_EQ(opened.host(), u"login.microsoftonline.com"_qs);
    EXPECT_FALSE(held.hasPendingConnections());

    GetParam().cancel(signIn);
    ASSERT_TRUE(waitFor([] { return !formSignIn::instance().exists() || !formSignIn::instance()->isVisible(); }));
    EXPECT_EQ(window->cmdSend->Caption(), u"Send Mail"_qs);
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kReady);
    EXPECT_FALSE(window->session().signIn().isRunning());
    QTest::qWait(100);
    EXPECT_FALSE(held.hasPendingConnections());
    closeEverything(window);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SignInWindowTest,
    ::testing::Values(Way{"Cancel", [](formSignIn* w) { click(w->cmdCancel); }},
                      Way{"Escape", [](formSignIn* w) { QTest::keyClick(w->windowHandle(), Qt::Key_Escape); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
