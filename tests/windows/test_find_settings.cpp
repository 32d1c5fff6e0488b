// "Find settings" in the real settings window, opened from the real compose window offscreen, with
// the real finder inside a private namespace whose resolv.conf names the tests' own name server, and
// an HTTPS server with the tests' CA for the autoconfig files: the list of what was found in ranked
// order with where each came from, a row taken with the keys filling the fields and the compose
// window's server (a Gmail row choosing the Google preset), Cancel putting the server back, Stop,
// and the words for nothing found and for no address to look up.
#include "driver/window_driver.h"

#include "controls/CommandButton.h"
#include "controls/FlatChoice.h"
#include "platform/forms/label.h"
#include "signin/OAuth2Providers.h"
#include "support/autoconfig_https_server.h"
#include "support/loopback_addresses.h"
#include "support/private_namespace.h"
#include "support/test_ca.h"
#include "support/test_name_server.h"
#include "windows/formFoundSettings.h"
#include "windows/formSettings.h"

#include <QListWidget>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <memory>

using namespace driver;

namespace {

enum Security { Automatic, Tls, StartTls, None };
enum Login { Password, Microsoft, Google };

const QString kServer = QStringLiteral("mail.before.test:2525");
const QString kPath = u"/mail/config-v1.1.xml"_qs;

PrivateNamespace::Files ownResolver()
{
    return {"nameserver " + QByteArray(loopback::kFindSettingsNameServer)
                + "\noptions timeout:1 attempts:1\n",
            {}};
}

// What the window shows that a row found could change.
struct Shown
{
    int security;
    QString user;
    int login;
    QString server;
    bool operator==(const Shown&) const = default;
};

class FindSettingsTest : public ::testing::Test
{
protected:
    void TearDown() override { closeEverything(window); }

    // The servers, then the compose window with a server and a sender, and its settings window with
    // a finder that trusts the tests' CA; false after a failure was added.
    bool open(const QString& sender)
    {
        QString why;
        const TestCa* ca = TestCa::shared(&why);
        if (ca == nullptr) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        names = std::make_unique<TestNameServer>(QString::fromLatin1(loopback::kFindSettingsNameServer));
        if (!names->isListening()) {
            ADD_FAILURE() << names->error().toStdString();
            return false;
        }
        https = std::make_unique<AutoconfigHttpsServer>(*ca);
        if (!https->listen(QString::fromLatin1(loopback::kFindSettingsHttps))) {
            ADD_FAILURE() << https->error().toStdString();
            return false;
        }
        window = openComposeWindow();
        window->txtServer->setText(kServer);
        window->txtFrom->setText(sender);
        click(window->cmdSettings);
        if (!waitFor([] {
                return formSettings::instance().exists() && formSettings::instance()->isActiveWindow();
            })) {
            ADD_FAILURE() << "the settings window did not open";
            return false;
        }
        settings = formSettings::instance().get();
        settings->finder().setTimeouts(2000, 1500);
        settings->finder().setCaCertificates(QSslCertificate::fromPath(ca->caFile()));
        return true;
    }

    void serveByName(const QString& domain)
    {
        const QStringList address{QString::fromLatin1(loopback::kFindSettingsHttps)};
        names->addHost(u"autoconfig."_qs + domain, address);
        names->addHost(domain, address);
    }

    Shown shown() const
    {
        return {settings->chcSecurity->current(), settings->txtUser->Text(), settings->chcLogin->current(),
                window->txtServer->Text()};
    }

    static bool listOpen()
    {
        return formFoundSettings::instance().exists() && formFoundSettings::instance()->isVisible();
    }

    void key(Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); }

    QPointer<formMain> window;
    formSettings* settings = nullptr;
    std::unique_ptr<TestNameServer> names;
    std::unique_ptr<AutoconfigHttpsServer> https;
};

// Every route's rows in one list, ranked, with their sources; the arrows and Enter take the Gmail
// row on port 587, which fills the fields and the compose window's server and saves nothing; Cancel
// puts the server back.
TEST_F(FindSettingsTest, TheListIsRankedWithSourcesAndAGmailRowChoosesTheGooglePreset)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    const QString address = u"ann@a.discovery.test"_qs;
    ASSERT_TRUE(open(u"Ann <"_qs + address + u'>'));
    names->addServices(u"_submissions._tcp.a.discovery.test"_qs, {{0, 0, 465, u"smtp.a.discovery.test"_qs}});
    names->addMailExchanges(u"a.discovery.test"_qs, {{10, u"aspmx.l.google.com"_qs}});
    serveByName(u"a.discovery.test"_qs);
    https->answer(u"autoconfig.a.discovery.test"_qs, kPath,
                  {200,
                   "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\">"
                   "<outgoingServer type=\"smtp\"><hostname>out.a.discovery.test</hostname><port>587</port>"
                   "<socketType>STARTTLS</socketType><username>%EMAILLOCALPART%</username>"
                   "<authentication>password-cleartext</authentication></outgoingServer>"
                   "</emailProvider></clientConfig>"});
    const Shown before = shown();
    EXPECT_FALSE(settings->lblFind->isVisible());

    click(settings->cmdFind);
    EXPECT_EQ(settings->cmdFind->Caption(), u"Stop"_qs);
    EXPECT_TRUE(settings->lblFind->isVisible());
    EXPECT_TRUE(settings->lblFind->Caption().startsWith(u"Looking up a.discovery.test\u2026"_qs))
        << settings->lblFind->Caption().toStdString();
    ASSERT_TRUE(waitFor(listOpen, 15000)) << settings->lblFind->Caption().toStdString();
    EXPECT_EQ(settings->cmdFind->Caption(), u"Find settings"_qs);
    EXPECT_EQ(settings->lblFind->Caption(), u"4 found for a.discovery.test"_qs);

    formFoundSettings* found = formFoundSettings::instance().get();
    EXPECT_TRUE(waitFor([found] { return found->isActiveWindow(); }));
    QStringList rows;
    for (int i = 0; i < found->lstFound->count(); ++i) {
        rows << found->lstFound->item(i)->text();
    }
    const QString dash = u"  \u2013  "_qs;
    const QString google = OAuth2Providers::of(OAuth2Provider::Kind::Google).choice;
    EXPECT_EQ(rows,
              (QStringList{
                  u"smtp.gmail.com:465"_qs + dash + u"SSL/TLS"_qs + dash + google + dash
                      + u"MX: hosted by Google"_qs,
                  u"smtp.gmail.com:587"_qs + dash + u"STARTTLS"_qs + dash + google + dash
                      + u"MX: hosted by Google"_qs,
                  u"smtp.a.discovery.test:465"_qs + dash + u"SSL/TLS"_qs + dash + u"password"_qs + dash
                      + u"SRV record"_qs,
                  u"out.a.discovery.test:587"_qs + dash + u"STARTTLS"_qs + dash + u"password"_qs + dash
                      + u"autoconfig file at https://autoconfig.a.discovery.test/mail/config-v1.1.xml"_qs,
              }));
    // A screen reader hears the list's name and each row in words.
    EXPECT_EQ(found->lstFound->accessibleName(), u"Settings found"_qs);
    EXPECT_EQ(found->lstFound->item(2)->data(Qt::AccessibleTextRole).toString(),
              u"smtp.a.discovery.test port 465, SSL/TLS, log in with password, source: SRV record"_qs);
    EXPECT_EQ(found->lstFound->currentRow(), 0);

    ASSERT_EQ(QApplication::focusWidget(), found->lstFound);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return !listOpen(); }));
    EXPECT_EQ(shown(), (Shown{StartTls, address, Google, u"smtp.gmail.com:587"_qs}));
    EXPECT_EQ(settings->txtAuthorizationUrl->Text(),
              OAuth2Providers::of(OAuth2Provider::Kind::Google).authorizationUrl.toString());
    EXPECT_TRUE(settings->txtPassword->Text().isEmpty());
    // Nothing saved, nobody signed in.
    EXPECT_EQ(window->connectionSettings(), ConnectionSettings());
    EXPECT_FALSE(settings->signIn().isRunning());

    click(settings->cmdCancel);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_EQ(window->txtServer->Text(), before.server);
    EXPECT_EQ(window->connectionSettings(), ConnectionSettings());
    // Only the two autoconfig files were asked for.
    EXPECT_EQ(https->requests().size(), 2) << https->requests().join(u'\n').toStdString();
}

// Started with the keys, Stop ends the find at once: the button is Find again and nothing comes after, not even once every
// route's wait is over.
TEST_F(FindSettingsTest, StopEndsItWithNothingFilled)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(open(u"ann@b.discovery.test"_qs));
    names->addServices(u"_submission._tcp.b.discovery.test"_qs, {{0, 0, 587, u"smtp.b.discovery.test"_qs}});
    serveByName(u"b.discovery.test"_qs);
    AutoconfigHttpsServer::Answer silent;
    silent.never = true;
    https->answer(u"autoconfig.b.discovery.test"_qs, kPath, silent);
    const Shown before = shown();

    // Find is not on the Tab ring: Alt+F reaches it from the keys.
    QTest::keyClick(settings->windowHandle(), Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(waitFor([this] { return !https->requests().isEmpty(); }));
    ASSERT_TRUE(settings->finder().isRunning());
    EXPECT_EQ(settings->cmdFind->Caption(), u"Stop"_qs);
    click(settings->cmdFind);
    EXPECT_FALSE(settings->finder().isRunning());
    EXPECT_EQ(settings->cmdFind->Caption(), u"Find settings"_qs);
    const QString stopped = settings->lblFind->Caption();
    EXPECT_EQ(stopped, u"Stopped: nothing was changed"_qs);
    QTest::qWait(2500); // past every route's wait
    EXPECT_FALSE(listOpen());
    EXPECT_EQ(settings->lblFind->Caption(), stopped);
    EXPECT_EQ(shown(), before);
}

// Nothing found, no address and an address without a domain: each says so and changes nothing, and
// only a domain is looked up.
TEST_F(FindSettingsTest, NothingFoundOrNoDomainSaysSoAndChangesNoField)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    struct Case
    {
        QString sender;
        QString words;
        bool looksUp;
    };
    const Case cases[] = {
        {u"ann@c.discovery.test"_qs, u"Nothing found for c.discovery.test: nothing was changed"_qs, true},
        {QString(), u"Type the sender's address in the compose window first"_qs, false},
        {u"ann"_qs, u"The sender's address has no domain to look up"_qs, false},
        {u"ann@"_qs, u"The sender's address has no domain to look up"_qs, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender.toStdString());
        ASSERT_TRUE(open(c.sender));
        settings->txtUser->setText(u"kept@example.test"_qs);
        const Shown before = shown();
        click(settings->cmdFind);
        if (c.looksUp) {
            ASSERT_TRUE(waitFor([this] { return !settings->finder().isRunning(); }, 15000));
            EXPECT_GE(names->queriesReceived(), 3);
        } else {
            EXPECT_FALSE(settings->finder().isRunning());
            QTest::qWait(200);
            EXPECT_EQ(names->queriesReceived(), 0);
        }
        EXPECT_EQ(settings->lblFind->Caption(), c.words);
        EXPECT_EQ(settings->cmdFind->Caption(), u"Find settings"_qs);
        EXPECT_FALSE(listOpen());
        EXPECT_EQ(shown(), before);
        closeEverything(window);
        https.reset();
        names.reset();
    }
}

} // namespace
