// The settings finder end to end: every route at once against the tests' own name server (SRV, MX
// and A records) and an HTTPS server with the tests' CA, inside a private namespace whose
// resolv.conf names that server, so no lookup or request leaves the machine. Redirects to http or to
// another host, a huge or malformed file, a server and a name server that never answer, an
// untrusted certificate, and Stop.
#include "discovery/SettingsFinder.h"

#include "support/autoconfig_https_server.h"
#include "support/loopback_addresses.h"
#include "support/private_namespace.h"
#include "support/test_ca.h"
#include "support/test_name_server.h"
#include "support/text_printer.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTest>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace discovery;
using Route = SettingsFinder::Route;
using RouteEnd = SettingsFinder::RouteEnd;

namespace {

const QString kPath = u"/mail/config-v1.1.xml"_qs;
const QString kWellKnownPath = u"/.well-known/autoconfig/mail/config-v1.1.xml"_qs;

PrivateNamespace::Files ownResolver()
{
    return {"nameserver " + QByteArray(loopback::kDiscoveryNameServer) + "\noptions timeout:1 attempts:1\n",
            {}};
}

QByteArray configFile(const QByteArray& host, const QByteArray& port, const QByteArray& socketType,
                      const QByteArray& userName = "%EMAILADDRESS%")
{
    return "<?xml version=\"1.0\"?><clientConfig version=\"1.1\"><emailProvider id=\"x\">"
           "<outgoingServer type=\"smtp\"><hostname>"
        + host + "</hostname><port>" + port + "</port><socketType>" + socketType + "</socketType><username>"
        + userName + "</username><authentication>password-cleartext</authentication></outgoingServer>"
        + "</emailProvider></clientConfig>";
}

// host:port, protection, login, user name, source.
QString describe(const Candidate& candidate)
{
    static const char* protections[] = {"TLS", "STARTTLS", "none"};
    static const char* logins[] = {"password", "OAuth2 Microsoft", "OAuth2 Google", "none"};
    return u"%1:%2 %3 %4 %5 | %6"_qs.arg(candidate.host)
        .arg(candidate.port)
        .arg(QString::fromLatin1(protections[int(candidate.protection)]),
             QString::fromLatin1(logins[int(candidate.login)]), candidate.userName, candidate.source);
}

struct FinderRun
{
    bool finished = false;
    QStringList candidates;
    std::map<Route, RouteEnd> ends;
    int finishedCount = 0;
    qint64 ms = 0;
};

class SettingsFinderTest : public ::testing::Test
{
protected:
    // The name server and the HTTPS server; false after a failure was added.
    bool startServers()
    {
        QString why;
        ca = TestCa::shared(&why);
        if (!ca) {
            ADD_FAILURE() << why.toStdString();
            return false;
        }
        names = std::make_unique<TestNameServer>(QString::fromLatin1(loopback::kDiscoveryNameServer));
        if (!names->isListening()) {
            ADD_FAILURE() << names->error().toStdString();
            return false;
        }
        https = std::make_unique<AutoconfigHttpsServer>(*ca);
        if (!https->listen(QString::fromLatin1(loopback::kDiscoveryHttps))) {
            ADD_FAILURE() << https->error().toStdString();
            return false;
        }
        finder.setTimeouts(2000, 3000);
        finder.setCaCertificates(QSslCertificate::fromPath(ca->caFile()));
        QObject::connect(&finder, &SettingsFinder::routeEnded,
                         [this](Route route, RouteEnd end, int) { run.ends[route] = end; });
        QObject::connect(&finder, &SettingsFinder::finished, [this](const QList<Candidate>& found) {
            run.finished = true;
            ++run.finishedCount;
            run.candidates.clear();
            for (const Candidate& candidate : found) {
                run.candidates.append(describe(candidate));
            }
        });
        return true;
    }

    // The domain's autoconfig host and the domain itself lead to the HTTPS server.
    void serveByName(const QString& domain)
    {
        const QStringList address{QString::fromLatin1(loopback::kDiscoveryHttps)};
        names->addHost(u"autoconfig."_qs + domain, address);
        names->addHost(domain, address);
    }

    FinderRun find(const QString& address, int waitMs = 15000)
    {
        run = FinderRun();
        QElapsedTimer clock;
        clock.start();
        finder.find(address);
        EXPECT_TRUE(QTest::qWaitFor([this] { return run.finished; }, waitMs)) << address.toStdString();
        run.ms = clock.elapsed();
        return run;
    }

    const TestCa* ca = nullptr;
    std::unique_ptr<TestNameServer> names;
    std::unique_ptr<AutoconfigHttpsServer> https;
    SettingsFinder finder;
    FinderRun run;
};

TEST_F(SettingsFinderTest, EveryRouteAtOnceRankedWithWhereEachCameFrom)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    names->addServices(
        u"_submissions._tcp.a.discovery.test"_qs,
        {{10, 0, 465, u"smtp.a.discovery.test"_qs}, {0, 5, 465, u"first.a.discovery.test"_qs}});
    names->addServices(u"_submission._tcp.a.discovery.test"_qs, {{0, 0, 0, u"."_qs}});
    names->addMailExchanges(u"a.discovery.test"_qs, {{10, u"aspmx.l.google.com"_qs}});
    serveByName(u"a.discovery.test"_qs);
    https->answer(u"autoconfig.a.discovery.test"_qs, kPath,
                  {200, configFile("smtp.%EMAILDOMAIN%", "587", "STARTTLS", "%EMAILLOCALPART%")});

    const FinderRun found = find(u"Ann <ann+test@a.discovery.test>"_qs);
    const QString address = u"ann+test@a.discovery.test"_qs;
    EXPECT_EQ(found.candidates,
              (QStringList{
                  u"smtp.gmail.com:465 TLS OAuth2 Google %1 | MX: hosted by Google"_qs.arg(address),
                  u"smtp.gmail.com:587 STARTTLS OAuth2 Google %1 | MX: hosted by Google"_qs.arg(address),
                  u"first.a.discovery.test:465 TLS password %1 | SRV record"_qs.arg(address),
                  u"smtp.a.discovery.test:465 TLS password %1 | SRV record"_qs.arg(address),
                  u"smtp.a.discovery.test:587 STARTTLS password ann+test | autoconfig file at "
                  "https://autoconfig.a.discovery.test/mail/config-v1.1.xml"_qs,
              }));
    const std::map<Route, RouteEnd> ends = {
        {Route::ProviderTable, RouteEnd::NothingFound}, {Route::SrvSubmissions, RouteEnd::Found},
        {Route::SrvSubmission, RouteEnd::NothingFound}, {Route::Mx, RouteEnd::Found},
        {Route::AutoconfigHost, RouteEnd::Found},       {Route::AutoconfigWellKnown, RouteEnd::NothingFound},
    };
    EXPECT_EQ(found.ends, ends);
    EXPECT_EQ(found.finishedCount, 1);
    // Only the two files were asked for, the address in the first as the file's convention has it.
    QStringList requests = https->requests();
    requests.sort();
    EXPECT_EQ(requests,
              (QStringList{u"a.discovery.test "_qs + kWellKnownPath,
                           u"autoconfig.a.discovery.test "_qs + kPath
                               + u"?emailaddress=ann%2Btest%40a.discovery.test"_qs}));
}

TEST_F(SettingsFinderTest, RedirectsAreFollowedOnlyToHttpsOnTheSameHost)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    serveByName(u"b.discovery.test"_qs);
    serveByName(u"c.discovery.test"_qs);
    const QByteArray file = configFile("smtp.example.test", "465", "SSL");
    https->answer(u"autoconfig.b.discovery.test"_qs, kPath,
                  {301, {}, "http://autoconfig.b.discovery.test/mail/config-v1.1.xml"});
    https->answer(u"b.discovery.test"_qs, kWellKnownPath,
                  {302, {}, "https://c.discovery.test/elsewhere.xml"});
    https->answer(u"c.discovery.test"_qs, u"/elsewhere.xml"_qs, {200, file});
    https->answer(u"c.discovery.test"_qs, kWellKnownPath, {307, {}, "/files/config.xml"});
    https->answer(u"c.discovery.test"_qs, u"/files/config.xml"_qs, {200, file});

    const FinderRun refused = find(u"ann@b.discovery.test"_qs);
    EXPECT_TRUE(refused.candidates.isEmpty()) << refused.candidates.join(u'\n').toStdString();
    EXPECT_EQ(refused.ends.at(Route::AutoconfigHost), RouteEnd::Refused);
    EXPECT_EQ(refused.ends.at(Route::AutoconfigWellKnown), RouteEnd::Refused);
    for (const QString& request : https->requests()) {
        EXPECT_TRUE(request.startsWith(u"autoconfig.b.discovery.test "_qs)
                    || request.startsWith(u"b.discovery.test "_qs))
            << request.toStdString();
    }

    const FinderRun followed = find(u"ann@c.discovery.test"_qs);
    EXPECT_EQ(followed.candidates,
              QStringList{u"smtp.example.test:465 TLS password ann@c.discovery.test | autoconfig file at "
                          "https://c.discovery.test/files/config.xml"_qs});
    EXPECT_EQ(followed.ends.at(Route::AutoconfigWellKnown), RouteEnd::Found);
}

TEST_F(SettingsFinderTest, AHugeOrMalformedFileGivesNothing)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    serveByName(u"d.discovery.test"_qs);
    serveByName(u"e.discovery.test"_qs);
    const QByteArray file = configFile("smtp.example.test", "465", "SSL");
    const QByteArray huge = file + "<!--" + QByteArray(2 * 1024 * 1024, 'x') + "-->";
    AutoconfigHttpsServer::Answer unannounced{200, huge};
    unannounced.announceLength = false;
    https->answer(u"autoconfig.d.discovery.test"_qs, kPath, unannounced);
    https->answer(u"d.discovery.test"_qs, kWellKnownPath, {200, file.left(file.size() / 2)});
    https->answer(u"autoconfig.e.discovery.test"_qs, kPath, {200, huge});

    const FinderRun cut = find(u"ann@d.discovery.test"_qs);
    EXPECT_TRUE(cut.candidates.isEmpty()) << cut.candidates.join(u'\n').toStdString();
    EXPECT_EQ(cut.ends.at(Route::AutoconfigHost), RouteEnd::Refused);
    EXPECT_EQ(cut.ends.at(Route::AutoconfigWellKnown), RouteEnd::NothingFound);

    const FinderRun announced = find(u"ann@e.discovery.test"_qs);
    EXPECT_TRUE(announced.candidates.isEmpty());
    EXPECT_EQ(announced.ends.at(Route::AutoconfigHost), RouteEnd::Refused);
}

TEST_F(SettingsFinderTest, ACertificateTheFinderDoesNotTrustGivesNothing)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    finder.setCaCertificates(QSslCertificate::fromPath(ca->unknownCaFile()));
    serveByName(u"a.discovery.test"_qs);
    https->answer(u"autoconfig.a.discovery.test"_qs, kPath,
                  {200, configFile("smtp.example.test", "465", "SSL")});

    const FinderRun found = find(u"ann@a.discovery.test"_qs);
    EXPECT_TRUE(found.candidates.isEmpty());
    EXPECT_EQ(found.ends.at(Route::AutoconfigHost), RouteEnd::Failed);
    EXPECT_EQ(found.ends.at(Route::AutoconfigWellKnown), RouteEnd::Failed);
    EXPECT_TRUE(https->requests().isEmpty()) << https->requests().join(u'\n').toStdString();
}

// A server that takes the request and never answers costs the HTTPS wait, no more; the other routes
// end on their own meanwhile.
TEST_F(SettingsFinderTest, AServerThatNeverAnswersEndsAtTheBoundedWait)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    finder.setTimeouts(2000, 1500);
    serveByName(u"f.discovery.test"_qs);
    names->addServices(u"_submission._tcp.f.discovery.test"_qs, {{0, 0, 587, u"smtp.f.discovery.test"_qs}});
    AutoconfigHttpsServer::Answer silent;
    silent.never = true;
    https->answer(u"autoconfig.f.discovery.test"_qs, kPath, silent);
    https->answer(u"f.discovery.test"_qs, kWellKnownPath, silent);

    const FinderRun found = find(u"ann@f.discovery.test"_qs);
    EXPECT_EQ(found.ends.at(Route::AutoconfigHost), RouteEnd::TimedOut);
    EXPECT_EQ(found.ends.at(Route::AutoconfigWellKnown), RouteEnd::TimedOut);
    EXPECT_EQ(found.ends.at(Route::SrvSubmission), RouteEnd::Found);
    EXPECT_EQ(
        found.candidates,
        QStringList{u"smtp.f.discovery.test:587 STARTTLS password ann@f.discovery.test | SRV record"_qs});
    EXPECT_GE(found.ms, 1400);
    EXPECT_LT(found.ms, 4000); // about the slowest route's wait, not the sum of all
}

TEST_F(SettingsFinderTest, ANameServerThatNeverAnswersEndsAtTheBoundedWait)
{
    // The resolver would wait three seconds for each query: longer than the finder's own wait.
    PrivateNamespace::Files files = ownResolver();
    files.resolvConf.replace("timeout:1", "timeout:3");
    if (!PrivateNamespace::enter(files)) {
        return;
    }
    ASSERT_TRUE(startServers());
    finder.setTimeouts(1000, 1500);
    names->holdAnswers(std::nullopt);

    const FinderRun found = find(u"ann@g.discovery.test"_qs);
    EXPECT_TRUE(found.candidates.isEmpty());
    for (const Route route : {Route::SrvSubmissions, Route::SrvSubmission, Route::Mx}) {
        EXPECT_EQ(found.ends.at(route), RouteEnd::TimedOut) << int(route);
    }
    for (const Route route : {Route::AutoconfigHost, Route::AutoconfigWellKnown}) {
        EXPECT_NE(found.ends.at(route), RouteEnd::Found) << int(route);
    }
    EXPECT_GE(names->queriesReceived(), 3);
    EXPECT_LT(found.ms, 4000);
}

TEST_F(SettingsFinderTest, NothingIsReportedAfterStopAndTheFinderFindsAgain)
{
    if (!PrivateNamespace::enter(ownResolver())) {
        return;
    }
    ASSERT_TRUE(startServers());
    finder.setTimeouts(2000, 1500);
    serveByName(u"h.discovery.test"_qs);
    AutoconfigHttpsServer::Answer silent;
    silent.never = true;
    https->answer(u"autoconfig.h.discovery.test"_qs, kPath, silent);

    run = FinderRun();
    finder.find(u"ann@h.discovery.test"_qs);
    ASSERT_TRUE(QTest::qWaitFor([this] { return run.ends.count(Route::ProviderTable) == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !https->requests().isEmpty(); }, 5000));
    EXPECT_TRUE(finder.isRunning());
    finder.stop();
    EXPECT_FALSE(finder.isRunning());
    const std::size_t endsAtStop = run.ends.size();
    QTest::qWait(2500); // past every route's wait
    EXPECT_EQ(run.ends.size(), endsAtStop);
    EXPECT_FALSE(run.finished);

    // A provider's domain: its own rows first, whatever the network says.
    const FinderRun found = find(u"ann@gmail.com"_qs);
    ASSERT_GE(found.candidates.size(), 2);
    EXPECT_EQ(found.candidates.at(0),
              u"smtp.gmail.com:465 TLS OAuth2 Google ann@gmail.com | provider table"_qs);
    EXPECT_EQ(found.candidates.at(1),
              u"smtp.gmail.com:587 STARTTLS OAuth2 Google ann@gmail.com | provider table"_qs);
    EXPECT_EQ(found.ends.at(Route::ProviderTable), RouteEnd::Found);
}

// No domain to ask about: nothing is looked up and the list is empty, told once like any other end.
TEST(SettingsFinder, AnAddressWithoutAUsableDomainFindsNothing)
{
    for (const QString& address :
         {u"ann"_qs, u"ann@"_qs, u"@example.test"_qs, u"ann@exa mple.test"_qs, u"ann@example.test\x01"_qs}) {
        SettingsFinder finder;
        int routes = 0;
        std::optional<QList<Candidate>> found;
        QObject::connect(&finder, &SettingsFinder::routeEnded, [&] { ++routes; });
        QObject::connect(&finder, &SettingsFinder::finished,
                         [&](const QList<Candidate>& list) { found = list; });
        finder.find(address);
        EXPECT_FALSE(found.has_value()); // never from inside find()
        ASSERT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 2000)) << address.toStdString();
        EXPECT_TRUE(found->isEmpty());
        EXPECT_EQ(routes, 0);
        EXPECT_FALSE(finder.isRunning());
    }
}

} // namespace
