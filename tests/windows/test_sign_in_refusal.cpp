// A browser sign-in that gives no token, through the real windows and their real boxes: the
// browser comes back with a refusal (access_denied), with no code, or with another state (which is
// ignored, so the time limit ends the sign-in). The compose window's Send Mail and the settings
// window's Sign in each show their box, closed with its button as a person closes it; then the
// window sends (or signs in) again, and that works. The box once opened while the browser socket's
// readyRead was still on the stack: the socket was freed inside the box's loop, and closing the box
// crashed the program. So each box stays up a moment, as a person reads it, and memory that is freed
// is scribbled over at once, so that a use of it after it was freed crashes here rather than now
// and then (the sanitized build names it).
#include "driver/window_driver.h"
#include "settings_steps.h"

#include "faults/box_closer.h"
#include "send/SendWords.h"
#include "support/loopback_addresses.h"
#include "support/oauth_lab.h"
#include "support/scripted_browser.h"
#include "windows/formSettings.h"

#include <QUrlQuery>

#include <malloc.h>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kUser = u"ann@example.org"_qs;

// What the browser brings back to the program.
enum class Answer { Consent, Denied, NoCode, WrongState };

struct Row
{
    const char* name;
    Answer answer;
    int page;    // the status of the page the program gives the browser
    QString box; // the words of the box
};

class SignInRefusalTest : public ::testing::TestWithParam<Row>
{
protected:
    static void SetUpTestSuite()
    {
        mallopt(M_PERTURB, 165);
        lab = OAuthLab::start(loopback::kRefusedSignInServer, loopback::kRefusedSignInSmtp, kUser, &why);
    }

    static void TearDownTestSuite()
    {
        lab.reset();
        mallopt(M_PERTURB, 0);
    }

    void SetUp() override
    {
        if (!lab) {
            GTEST_SKIP() << why.toStdString();
        }
        browser = std::make_unique<ScriptedBrowser>(*lab->ca);
        window = openComposeWindow();
        window->setConnectionSettings(lab->settings());
        window->txtServer->setText(loopback::withPort(loopback::kRefusedSignInSmtp));
        window->txtFrom->setText(kUser);
        window->txtTo->setText(u"bob@example.net"_qs);
        window->txtSubject->setText(u"Hello"_qs);
        window->txtMessage->setText(u"Hi Bob"_qs);
    }

    void TearDown() override { closeEverything(window); }

    // The sign-in's browser: a moment after it is opened it goes to the provider and back to the
    // program with `next`, as a person's browser does.
    void watch(OAuth2SignIn& signIn)
    {
        signIn.setOpener([this, &signIn](const QUrl& url) {
            QTimer::singleShot(0, &browserContext, [this, &signIn, url] { follow(signIn, url); });
            return true;
        });
        if (GetParam().answer == Answer::WrongState) {
            signIn.setTimeLimit(std::chrono::seconds(1));
        }
    }

    void follow(OAuth2SignIn& signIn, const QUrl& signInUrl)
    {
        const Answer answer = next;
        QUrl url = signInUrl;
        if (answer == Answer::Denied) {
            url.setQuery(url.query(QUrl::FullyEncoded) + u"&deny=1"_qs, QUrl::StrictMode);
        }
        const ScriptedBrowser::Page provider = browser->get(url);
        EXPECT_EQ(provider.status, 302) << provider.text.toStdString();
        QUrl redirect = provider.location;
        QUrlQuery query(redirect);
        if (answer == Answer::NoCode) {
            query.removeQueryItem(u"code"_qs);
        } else if (answer == Answer::WrongState) {
            query.removeQueryItem(u"state"_qs);
            query.addQueryItem(u"state"_qs, u"not-the-state"_qs);
        }
        redirect.setQuery(query);
        pages.append(browser->get(redirect).status);
        runningAfterAnswer.append(signIn.isRunning());
    }

    // After the box: the time limit back to its own, and the browser consents from now on.
    void consentFromNowOn(OAuth2SignIn& signIn)
    {
        signIn.setTimeLimit(OAuth2SignIn::kDefaultTimeLimit);
        next = Answer::Consent;
    }

    static inline std::unique_ptr<OAuthLab> lab;
    static inline QString why;

    std::unique_ptr<ScriptedBrowser> browser;
    QObject browserContext;
    QPointer<formMain> window;
    Answer next = GetParam().answer;
    QList<int> pages;
    // Whether the sign-in was still waiting once the program had answered the browser.
    QList<bool> runningAfterAnswer;
};

// Long enough for the program's loop to finish with the browser's connection while the box is up.
constexpr std::chrono::milliseconds kReading(300);

TEST_P(SignInRefusalTest, ComposeWindowShowsTheBoxAndThenSends)
{
    const Row& row = GetParam();
    OAuth2SignIn& signIn = window->session().signIn();
    watch(signIn);
    BoxCloser boxes(kReading);
    click(window->cmdSend);
    ASSERT_TRUE(waitFor(
        [&] { return !boxes.texts.isEmpty() && window->cmdSend->Caption() == u"Send Mail"_qs; }, 20000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(boxes.texts, QStringList{row.box});
    EXPECT_EQ(pages, QList<int>{row.page});
    // Only an answer of this sign-in's ends it; another state leaves it waiting.
    EXPECT_EQ(runningAfterAnswer, QList<bool>{row.answer == Answer::WrongState});
    EXPECT_EQ(window->lblStatus->Caption(), SendWords::kSignInFailed);
    EXPECT_FALSE(signIn.isRunning());

    consentFromNowOn(signIn);
    const int before = lab->smtp->savedCount();
    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == SendWords::kSent; }, 30000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(pages.size(), 2);
    EXPECT_TRUE(lab->smtp->waitForMessages(before + 1));
}

TEST_P(SignInRefusalTest, SettingsWindowShowsTheBoxAndThenSignsIn)
{
    const Row& row = GetParam();
    formSettings* settings = settings_steps::openSettings(window);
    ASSERT_NE(settings, nullptr);
    OAuth2SignIn& signIn = settings->signIn();
    watch(signIn);
    BoxCloser boxes(kReading);
    click(settings->cmdSignIn);
    ASSERT_TRUE(waitFor([&] { return !boxes.texts.isEmpty() && !signIn.isRunning(); }, 20000));
    EXPECT_EQ(boxes.texts, QStringList{row.box});
    EXPECT_EQ(pages, QList<int>{row.page});
    EXPECT_EQ(runningAfterAnswer, QList<bool>{row.answer == Answer::WrongState});
    EXPECT_EQ(settings->lblSignedIn->Caption(), SendWords::kNotSignedIn);

    consentFromNowOn(signIn);
    click(settings->cmdSignIn);
    ASSERT_TRUE(
        waitFor([&] { return settings->lblSignedIn->Caption() == SendWords::signedInAs(kUser); }, 20000))
        << settings->lblSignedIn->Caption().toStdString();
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(u'\n').toStdString();
    EXPECT_EQ(pages.size(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SignInRefusalTest,
    ::testing::Values(
        Row{"Denied", Answer::Denied, 200,
            u"The sign-in was not completed in the browser (access_denied: The user declined.)."_qs},
        Row{"NoCode", Answer::NoCode, 200, u"The browser's answer holds no authorization code."_qs},
        Row{"WrongState", Answer::WrongState, 400,
            u"Nobody finished the sign-in in the browser within 1 second; try again."_qs}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
