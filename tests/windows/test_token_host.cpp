// A known provider's token goes to that provider's own mail servers. Send Mail with the Microsoft or
// Google sign-in and another server (one letter off) asks first, in the compose window's real box,
// naming the host and the provider, with No as the default: No ends the send before anything is
// signed in or connected; Yes goes on and is kept for that pair, in this run and the next, while
// another server is asked about again. A known provider's own servers and another provider's
// servers are never asked about. The browser is a stand-in that never answers: each send stops
// while it waits, before any connection.
#include "driver/window_driver.h"

#include "send/SendWords.h"
#include "settings/SettingsStore.h"
#include "signin/OAuth2Providers.h"

#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace driver;

namespace {

using Login = ConnectionSettings::Login;
using Phase = SendSession::Phase;

const QString kUser = u"ann@example.org"_qs;

// Answers the token's box with the given button, and keeps what it showed.
class TokenBoxWatch
{
public:
    TokenBoxWatch()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || !box->text().contains(u"sign-in to"_qs)) {
                return;
            }
            texts << box->text();
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            box->button(answer)->click();
        });
        m_timer.start(5);
    }

    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList texts;
    bool defaultIsNo = false;

private:
    QTimer m_timer;
};

class TokenHostTest : public ::testing::Test
{
protected:
    void SetUp() override { open(); }
    void TearDown() override { closeEverything(window); }

    void open()
    {
        window = openComposeWindow();
        window->txtFrom->setText(kUser);
        window->txtTo->setText(u"bob@example.net"_qs);
        window->txtSubject->setText(u"Hello"_qs);
        window->txtMessage->setText(u"Hi Bob"_qs);
        window->session().signIn().setOpener([this](const QUrl&) {
            ++browserOpened;
            return true;
        });
        QObject::connect(&window->session(), &SendSession::phaseChanged, window,
                         [this](Phase phase) { connected = connected || phase == Phase::Sending; });
    }

    // Send Mail with the sign-in of `login` to `server`; true when it got as far as the browser,
    // which is then stopped.
    bool send(Login login, const QString& server)
    {
        ConnectionSettings settings;
        settings.security = SendRequest::Security::StartTls;
        settings.user = kUser;
        settings.login = login;
        settings.clientId = u"client-1"_qs;
        if (login == Login::OtherOAuth2) {
            settings.authorizationUrl = u"https://id.example.org/authorize"_qs;
            settings.tokenUrl = u"https://id.example.org/token"_qs;
            settings.scope = u"mail"_qs;
        }
        window->setConnectionSettings(settings);
        window->txtServer->setText(server);
        const int before = browserOpened;
        click(window->cmdSend);
        EXPECT_TRUE(
            waitFor([&] { return browserOpened > before || window->session().phase() == Phase::Ready; }));
        const bool signingIn = browserOpened > before;
        EXPECT_FALSE(connected);
        window->session().stop();
        return signingIn;
    }

    QPointer<formMain> window;
    int browserOpened = 0;
    bool connected = false;
};

TEST_F(TokenHostTest, AKnownProvidersTokenGoesToAnotherHostOnlyWhenThePersonAgrees)
{
    TokenBoxWatch boxes;
    const QString typo = u"smtp.office356.com:587"_qs;

    // No, the default: nothing signed in, nothing connected.
    EXPECT_FALSE(send(Login::Microsoft, typo));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.defaultIsNo);
    EXPECT_EQ(boxes.texts.constFirst(),
              SendWords::tokenHostQuestion(u"smtp.office356.com"_qs, u"Microsoft"_qs));
    EXPECT_EQ(window->session().status(), SendWords::kReady);

    // Yes: the send goes on, and the pair is not asked about again, in this run or the next.
    boxes.answer = QMessageBox::Yes;
    EXPECT_TRUE(send(Login::Microsoft, typo));
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(send(Login::Microsoft, typo));
    closeEverything(window);
    open();
    window->credentials().load();
    EXPECT_TRUE(send(Login::Microsoft, typo));
    EXPECT_EQ(boxes.texts.size(), 2);

    // The agreement was Microsoft's to that host: Google's token there is asked about.
    boxes.answer = QMessageBox::No;
    EXPECT_FALSE(send(Login::Google, typo));
    EXPECT_EQ(boxes.texts.size(), 3);
}

TEST_F(TokenHostTest, TheProvidersOwnServersAndOtherProvidersAreNotAskedAbout)
{
    TokenBoxWatch boxes;
    struct Row
    {
        const char* name;
        Login login;
        QString server;
    };
    const Row rows[] = {
        {"Microsoft 365", Login::Microsoft, u"smtp.office365.com:587"_qs},
        {"Outlook.com, capitals and the root's dot", Login::Microsoft, u"SMTP-Mail.Outlook.com.:587"_qs},
        {"Google on 587", Login::Google, u"smtp.gmail.com:587"_qs},
        {"another provider", Login::OtherOAuth2, u"smtp.office356.com:587"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(send(row.login, row.server));
    }
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(u'\n').toStdString();
}

} // namespace
