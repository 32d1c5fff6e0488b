// The settings window's "Signed in as" line asks the keyring about a stored sign-in once the user
// name has settled, not once per key: typing an address as a person does makes a lookup or two and
// ends on the right line. An answer that comes back after the user or the way of logging in changed
// leaves the line as it is for what is shown now. Offscreen, with a keyring kept in memory that
// records its reads.
#include "driver/window_driver.h"

#include "controls/FlatChoice.h"
#include "platform/forms/label.h"
#include "send/SendWords.h"
#include "support/loopback_addresses.h"
#include "support/memory_keyring.h"
#include "windows/formSettings.h"

#include <gtest/gtest.h>

using namespace driver;

namespace {

enum Login { Password, Microsoft };

const QString kServer = loopback::withPort(loopback::kSignedInLine, 587);
// Twenty characters, with a sign-in stored for it; so has the second.
const QString kSignedInUser = QStringLiteral("anna.lee@example.org");
const QString kSecondSignedInUser = QStringLiteral("carl.lee@example.org");
const QString kThirdSignedInUser = QStringLiteral("dana.lee@example.org");
const QString kOtherUser = QStringLiteral("bob@example.org");

// Public: the late-answer rows act on the window through it.
class SignedInLineTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        credentials = std::make_unique<Credentials>([this](const QString& service) {
            auto keyring = std::make_unique<MemoryKeyring>();
            if (service == Keyring::kRefreshTokenService) {
                tokens = keyring.get();
            }
            return keyring;
        });
        ASSERT_NE(tokens, nullptr);
        // They are a Microsoft sign-in's, as the saved settings say: a sign-in stored for another
        // way of logging in than the saved one is never shown as the window's.
        ConnectionSettings saved = credentials->settings();
        saved.login = ConnectionSettings::Login::Microsoft;
        credentials->save(saved, SecretBytes(), kServer, QString());
        for (const QString& user : {kSignedInUser, kSecondSignedInUser, kThirdSignedInUser}) {
            tokens->store(entryOf(user), SecretBytes(QByteArrayLiteral("rt-line-test")), [](Keyring::Answer) {});
        }
        window = openComposeWindow();
        formSettings::instance()->openFor(window, *credentials, kServer, QString());
        ASSERT_TRUE(waitFor([] { return formSettings::instance()->isActiveWindow(); }));
        settings = formSettings::instance().get();
        choose(settings->chcLogin, Microsoft);
        ASSERT_EQ(line().toStdString(), SendWords::kNotSignedIn.toStdString());
        ASSERT_TRUE(tokens->reads().isEmpty()) << "a lookup with no user name";
    }

    void TearDown() override { closeEverything(window); }

    // The keyring entry of the user's Microsoft sign-in.
    QString entryOf(const QString& user) const
    {
        return Credentials::signInKey(Credentials::keyFor(user, kServer), credentials->settings());
    }

    void choose(FlatChoice* choice, int option)
    {
        const QPoint at = choice->mapTo(settings, choice->optionRect(option).center());
        QTest::mouseMove(settings->windowHandle(), at - QPoint(2, 2));
        QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, at);
    }

    // Types into the user field at a brisk person's pace, a key every 80 ms.
    void typeUser(const QString& text)
    {
        click(editorOf(settings->txtUser));
        for (const QChar ch : text) {
            QTest::keyClick(settings->windowHandle(), ch.toLatin1());
            QTest::qWait(80);
        }
    }

    // Waits until the lookups have stopped for a while, and the answers are in.
    void settle() { QTest::qWait(1000); }

    QString line() const { return settings->lblSignedIn->Caption(); }

    std::unique_ptr<Credentials> credentials;
    MemoryKeyring* tokens = nullptr;
    QPointer<formMain> window;
    formSettings* settings = nullptr;
};

TEST_F(SignedInLineTest, TypingAnAddressAsksOnceItSettlesAndAgainOnlyForANewKey)
{
    typeUser(kSignedInUser);
    settle();
    EXPECT_LE(tokens->reads().size(), 2) << "lookups for " << tokens->reads().join(u' ').toStdString();
    ASSERT_FALSE(tokens->reads().isEmpty());
    EXPECT_EQ(tokens->reads().constLast(), entryOf(kSignedInUser));
    EXPECT_EQ(line().toStdString(), SendWords::signedInAs(kSignedInUser).toStdString());

    // A letter typed and taken back comes to the same key: nothing to ask again.
    const qsizetype before = tokens->reads().size();
    QTest::keyClick(settings->windowHandle(), 'x');
    QTest::keyClick(settings->windowHandle(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(tokens->reads().size(), before);
    EXPECT_EQ(line().toStdString(), SendWords::signedInAs(kSignedInUser).toStdString());
}

// What changes while the keyring's answer about a signed-in user is on its way, and the line that
// must stay afterwards. Each row has a user of its own: a sign-in found is held for the run after.
struct LateAnswerRow
{
    const char* name;
    QString user;
    std::function<void(SignedInLineTest&)> change;
    QString line;
};

TEST_F(SignedInLineTest, ALateAnswerForAnOldKeyLeavesTheLineForTheNewOne)
{
    const std::vector<LateAnswerRow> rows{
        {"another user", kSignedInUser, [](SignedInLineTest& t) { t.settings->txtUser->setText(kOtherUser); },
         SendWords::kNotSignedIn},
        {"a password login", kSecondSignedInUser, [](SignedInLineTest& t) { t.choose(t.settings->chcLogin, Password); }, QString()},
        {"signed out", kThirdSignedInUser, [](SignedInLineTest& t) { click(t.settings->cmdSignOut); },
         SendWords::kNotSignedIn},
    };
    tokens->setAnswerDelay(std::chrono::milliseconds(300));
    for (const LateAnswerRow& row : rows) {
        SCOPED_TRACE(row.name);
        choose(settings->chcLogin, Microsoft);
        settings->txtUser->setText(QString());
        const qsizetype before = tokens->reads().size();
        settings->txtUser->setText(row.user);
        ASSERT_TRUE(waitFor([&] { return tokens->reads().size() > before; }));
        row.change(*this);
        settle();
        EXPECT_EQ(line().toStdString(), row.line.toStdString());
    }
    // The token read before the sign-out is not held again when its answer comes.
    EXPECT_FALSE(credentials->hasRefreshToken(Credentials::keyFor(kThirdSignedInUser, kServer)));
    EXPECT_FALSE(tokens->hasEntry(entryOf(kThirdSignedInUser)));
}

} // namespace
