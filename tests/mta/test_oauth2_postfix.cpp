// OAuth2 from end to end against a real MTA: the private Postfix with Dovecot's oauth2 passdb, which
// asks the tests' authorization server about each token, on 587 (STARTTLS) and 465 (TLS). Sends go
// through the real SendSession and Credentials, the real keyring (gnome-keyring on the program's own
// session bus) and the browser opened the program's own way: QDesktopServices, which starts xdg-open
// where it is installed and $BROWSER itself where not, here a scripted browser that consents. Qt's
// offscreen platform opens no browser at all, so the program runs on an X display of its own.
//
// A second run of the program is a second process (qp_oauth2_send) that knows only the settings file
// and the keyring: it sends with the refresh token stored by the first, and its browser is one that
// fails and notes it was started. Every case then looks for each secret the authorization server saw
// or issued (codes, PKCE verifiers, access and refresh tokens, the client secret) in the status
// lines, boxes, the second run's output, the settings file, the browser's notes, what this process
// logged, and Postfix's and Dovecot's logs. Postfix's own set-up needs root; without it every case
// skips and says so.
#include "message/StringMessageSource.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "settings/SettingsStore.h"
#include "support/before_application.h"
#include "support/display_server.h"
#include "support/loopback_addresses.h"
#include "support/own_session_bus.h"
#include "support/private_mta.h"
#include "support/recording_oauth_server.h"
#include "support/run_tool.h"
#include "support/test_ca.h"
#include "support/test_paths.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Without root nothing here can run: no bus or display is started for nothing.
const bool kRoot = ::geteuid() == 0;
// The bus first: entering it starts the program again, and the display is started in that run.
const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    if (kRoot) {
        own_session_bus::enter(own_session_bus::With::Keyring);
    }
    return nullptr;
});
const bool kOnOwnDisplay = kRoot && DisplayServer::startBeforeApplication<260>();

constexpr quint16 kAuthorizationPort = 8443;
constexpr quint16 kStartTlsPort = 587;
constexpr quint16 kImplicitTlsPort = 465;
const QString kUser = u"alice@example.org"_qs;
const QString kClientId = u"quillpost-e2e"_qs;
// Sent with every token request; the test server takes public clients and ignores it, but it must
// stay out of every text as any secret must.
const QByteArray kClientSecret = "cs+e2e/client=secret";
const QString kBrowser = test_paths::source("/tests/support/programs/scripted_browser.py");
const QString kSecondRun = test_paths::build("/tests/qp_oauth2_send");

// Every message this process gives Qt's log (the program's warnings among them), passed on as well.
QByteArray g_messages;
QtMessageHandler g_nextHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages += message.toUtf8() + '\n';
    if (g_nextHandler != nullptr) {
        g_nextHandler(type, context, message);
    }
}

struct SecondRun
{
    int exitCode = -1;
    QByteArray output;
    bool sent() const { return exitCode == 0; }
};

class OAuth2Postfix : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!kRoot) {
            why = u"needs root for a private Postfix"_qs;
            return;
        }
        if (!own_session_bus::skipReason().isEmpty()) {
            why = own_session_bus::skipReason();
            return;
        }
        if (!DisplayServer::ready()) {
            why = u"no X display for the browser to be opened from: "_qs + DisplayServer::failure();
            return;
        }
        ca = TestCa::shared(&why);
        if (ca == nullptr) {
            return;
        }
        ca->trustInThisProcess();
        oauth = RecordingOAuthServer::start(QString::fromLatin1(loopback::kOAuth2PostfixAuthorization),
                                            kAuthorizationPort, *ca, kClientId, &why)
                    .release();
        if (oauth == nullptr) {
            return;
        }
        PrivateMtaOptions options;
        options.address = QString::fromLatin1(loopback::kOAuth2Postfix);
        options.startTlsPort = kStartTlsPort;
        options.implicitTlsPort = kImplicitTlsPort;
        options.user = kUser;
        options.oauth2IntrospectionUrl = oauth->url(u"/introspect"_qs).toString();
        options.oauth2CaFile = ca->caFile();
        // One CA for the mail server and the token address, as the settings name one file.
        options.certificates = {ca->caFile(), ca->certificateFile(TestCa::Certificate::Good),
                                ca->keyFile(TestCa::Certificate::Good)};
        mta = PrivateMta::start(options, &why).release();
        g_nextHandler = qInstallMessageHandler(keepMessage);
    }

    static void TearDownTestSuite()
    {
        delete mta;
        mta = nullptr;
        delete oauth;
        oauth = nullptr;
    }

    void SetUp() override
    {
        if (mta == nullptr) {
            GTEST_SKIP() << why.toStdString();
        }
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        ASSERT_TRUE(
            bus != nullptr
            && QTest::qWaitFor(
                [bus] { return bus->isServiceRegistered(u"org.freedesktop.secrets"_qs).value(); }, 10000))
            << "gnome-keyring-daemon never took the Secret Service's name";
        // No desktop named, so xdg-open (where installed) takes $BROWSER as Qt does without it.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "XDG_SESSION_DESKTOP"}) {
            qunsetenv(name);
        }
        qputenv("BROWSER", QFile::encodeName(kBrowser));
        qputenv("QP_BROWSER_CA", QFile::encodeName(ca->caFile()));
        qputenv("QP_BROWSER_LOG", QFile::encodeName(folder.filePath(u"browser.log"_qs)));
        browserRefuses(false);
        QObject::connect(&session, &SendSession::statusChanged,
                         [this](const QString& s) { texts.append(s); });
        QObject::connect(&session, &SendSession::signInFailed, [this](const QString& w) { boxes.append(w); });
        QObject::connect(&session, &SendSession::finished, [this](const SmtpOutcome& outcome) {
            outcomes.append(outcome);
            if (!outcome.isSent()) {
                boxes.append(SendWords::errorBox(outcome, server));
            }
        });
    }

    void TearDown() override
    {
        if (mta == nullptr) {
            return;
        }
        QList<QByteArray> secrets = oauth->secrets();
        // What the server reports holds what went over the wire: else the search below finds nothing
        // because it looks for nothing.
        EXPECT_TRUE(secrets.contains(kClientSecret)) << "the authorization server reports no client secret";
        const SecretBytes held = credentials.refreshTokenFor(key());
        EXPECT_TRUE(held.isEmpty() || secrets.contains(QByteArray(held.data(), qsizetype(held.size()))))
            << "the authorization server does not report the refresh token it issued";
        secrets.append(kClientSecret);
        const QList<std::pair<const char*, QByteArray>> places = {
            {"a status line", texts.join(u'\n').toUtf8()},
            {"a box", boxes.join(u'\n').toUtf8()},
            {"the second run's output", secondRunOutput},
            {"the settings file", readFile(SettingsStore::fileName())},
            {"the browser's notes", browserLog()},
            {"this process's log", g_messages},
            {"Postfix's or Dovecot's log", mta->log()},
        };
        for (const auto& [place, text] : places) {
            for (const QByteArray& secret : secrets) {
                if (secret.isEmpty()) {
                    continue;
                }
                // Never the value itself in the test's output: only where it was found.
                EXPECT_FALSE(text.contains(secret) || text.contains(QUrl::toPercentEncoding(secret)))
                    << place << " shows a secret";
            }
        }
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QByteArray browserLog() const { return readFile(folder.filePath(u"browser.log"_qs)); }
    qsizetype browserRuns() const { return browserLog().count("opened"); }
    void browserRefuses(bool refuses) { qputenv("QP_BROWSER_REFUSE", refuses ? "1" : "0"); }

    QString key() const { return Credentials::keyFor(kUser, server); }

    // Whether the keyring holds an entry for the key under `service`, as secret-tool finds it (the
    // value is only compared, never printed).
    bool keyringHolds(const QString& service) const
    {
        const ToolRun run =
            runTool(u"secret-tool"_qs,
                    {u"lookup"_qs, u"user"_qs, Credentials::signInKey(key(), credentials.settings()), u"server"_qs,
                     service, u"type"_qs, u"plaintext"_qs});
        return run.ok && !run.output.isEmpty();
    }

    // Keyring writes and removals answer later; a next run must find them done.
    bool waitForKeyring(const QString& service, bool holds) const
    {
        return QTest::qWaitFor([&] { return keyringHolds(service) == holds; }, 10000);
    }

    // The settings a person saves for the server on `port`, with the client secret, and no sign-in
    // held from an earlier case.
    void setUpFor(quint16 port, const QString& clientId = kClientId)
    {
        server = QString::fromLatin1(loopback::kOAuth2Postfix) + u':' + QString::number(port);
        ConnectionSettings settings;
        settings.security =
            port == kImplicitTlsPort ? SendRequest::Security::Tls : SendRequest::Security::StartTls;
        settings.user = kUser;
        settings.caFile = ca->caFile();
        settings.login = ConnectionSettings::Login::OtherOAuth2;
        settings.clientId = clientId;
        settings.authorizationUrl = oauth->url(u"/authorize"_qs).toString();
        settings.tokenUrl = oauth->url(u"/token"_qs).toString();
        settings.scope = u"mail"_qs;
        credentials.save(settings, SecretBytes(), server, QString());
        credentials.signOut(key());
        credentials.setClientSecret(key(), SecretBytes(kClientSecret));
        ASSERT_TRUE(waitForKeyring(Keyring::kClientSecretService, true));
        ASSERT_TRUE(waitForKeyring(Keyring::kRefreshTokenService, false));
    }

    // One send in this process, to its end; false where it did not end in time.
    bool send()
    {
        const ConnectionSettings& settings = credentials.settings();
        SendRequest::Problem problem;
        std::optional<SendRequest> request =
            SendRequest::build({server,
                                kUser,
                                u"carol@example.net"_qs,
                                u"Hello"_qs,
                                settings.security,
                                kUser,
                                settings.caFile,
                                {},
                                {}},
                               std::make_unique<StringMessageSource>(u"Hi Carol"_qs), &problem);
        EXPECT_TRUE(request.has_value());
        if (!request) {
            return false;
        }
        const qsizetype before = texts.size();
        session.start(std::move(*request), kUser);
        const bool ended =
            QTest::qWaitFor([this] { return session.phase() == SendSession::Phase::Ready; }, 60000);
        statuses = texts.mid(before);
        if (!ended) {
            ADD_FAILURE() << "the send did not end; its status lines: "
                          << statuses.join(u" | "_qs).toStdString();
            session.stop();
        }
        return ended;
    }

    bool lastSent() const { return !outcomes.isEmpty() && outcomes.constLast().isSent(); }

    // The program's next run: a process of its own with the settings file and the keyring.
    SecondRun runAgain(int signInSeconds = 10)
    {
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(kSecondRun, {server, u"carol@example.net"_qs, QString::number(signInSeconds)});
        SecondRun result;
        if (run.waitForStarted(10000) && run.waitForFinished(90000)
            && run.exitStatus() == QProcess::NormalExit) {
            result.exitCode = run.exitCode();
        } else {
            run.kill();
            run.waitForFinished(5000);
        }
        result.output = run.readAll();
        secondRunOutput += result.output;
        return result;
    }

    static inline const TestCa* ca = nullptr;
    static inline RecordingOAuthServer* oauth = nullptr;
    static inline PrivateMta* mta = nullptr;
    static inline QString why;

    QTemporaryDir folder;
    QString server;
    Credentials credentials;
    SendSession session{credentials};
    QStringList texts;    // every status line of this process
    QStringList statuses; // those of the last send
    QStringList boxes;
    QList<SmtpOutcome> outcomes;
    QByteArray secondRunOutput;
};

TEST_F(OAuth2Postfix, FirstSendSignsInThroughTheBrowserAndASecondRunSendsWithTheKeyringsToken)
{
    for (const quint16 port : {kStartTlsPort, kImplicitTlsPort}) {
        SCOPED_TRACE(port);
        ASSERT_NO_FATAL_FAILURE(setUpFor(port));
        browserRefuses(false);
        const qsizetype runsBefore = browserRuns();
        int delivered = mta->messageCount();

        ASSERT_TRUE(send());
        ASSERT_TRUE(lastSent()) << boxes.join(u'\n').toStdString();
        EXPECT_TRUE(statuses.contains(SendWords::kSigningIn));
        EXPECT_EQ(browserRuns(), runsBefore + 1);
        EXPECT_TRUE(browserLog().contains("listener=200 page=<!DOCTYPE html>"));
        EXPECT_TRUE(browserLog().contains("Quillpost is signed in; you may close this tab."));
        ASSERT_TRUE(mta->waitForMessages(++delivered));
        // The refresh token where a person finds it with secret-tool, under its own service.
        EXPECT_TRUE(waitForKeyring(Keyring::kRefreshTokenService, true));

        // The next run has only the keyring's refresh token: renewed, sent, and no browser.
        browserRefuses(true);
        const SecondRun second = runAgain();
        EXPECT_TRUE(second.sent()) << "exit " << second.exitCode << ": " << second.output.toStdString();
        EXPECT_TRUE(second.output.contains("status: " + SendWords::kRenewingSignIn.toUtf8()));
        EXPECT_FALSE(second.output.contains("browser:"));
        EXPECT_EQ(browserRuns(), runsBefore + 1) << "the second run started a browser";
        EXPECT_TRUE(mta->waitForMessages(++delivered));
    }
    const QByteArray log = mta->log();
    EXPECT_TRUE(log.contains("sasl_method=OAUTHBEARER, sasl_username=" + kUser.toUtf8()));
}

TEST_F(OAuth2Postfix, AccessTokenTheServerRevokedIsRenewedOnceAndDelivers)
{
    ASSERT_NO_FATAL_FAILURE(setUpFor(kStartTlsPort));
    ASSERT_TRUE(send());
    ASSERT_TRUE(lastSent()) << boxes.join(u'\n').toStdString();
    const int delivered = mta->messageCount();
    const SecretBytes access = credentials.accessTokenFor(key());
    ASSERT_TRUE(oauth->revoke(QByteArray(access.data(), qsizetype(access.size()))));
    ASSERT_TRUE(credentials.hasFreshAccessToken(key()));

    browserRefuses(true);
    outcomes.clear();
    ASSERT_TRUE(send());
    // Refused by Dovecot, renewed, sent again on a new connection: one outcome, and it is sent.
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.constFirst().isSent()) << boxes.join(u'\n').toStdString();
    EXPECT_EQ(statuses.count(SendWords::kRenewingSignIn), 1);
    EXPECT_FALSE(statuses.contains(SendWords::kSigningIn));
    EXPECT_EQ(browserRuns(), 1);
    EXPECT_TRUE(mta->waitForMessages(delivered + 1));
}

TEST_F(OAuth2Postfix, RevokedRefreshTokenLeadsTheNextRunToTheBrowserAgain)
{
    ASSERT_NO_FATAL_FAILURE(setUpFor(kStartTlsPort));
    ASSERT_TRUE(send());
    ASSERT_TRUE(lastSent()) << boxes.join(u'\n').toStdString();
    const int delivered = mta->messageCount();
    const SecretBytes refresh = credentials.refreshTokenFor(key());
    ASSERT_TRUE(oauth->revoke(QByteArray(refresh.data(), qsizetype(refresh.size()))));

    // The next run's renewal is refused (invalid_grant): the browser signs in and the send goes on.
    const SecondRun second = runAgain();
    EXPECT_TRUE(second.sent()) << "exit " << second.exitCode << ": " << second.output.toStdString();
    const qsizetype renewing = second.output.indexOf("status: " + SendWords::kRenewingSignIn.toUtf8());
    const qsizetype browser = second.output.indexOf("browser:");
    EXPECT_GE(renewing, 0);
    EXPECT_GT(browser, renewing);
    EXPECT_EQ(browserRuns(), 2);
    EXPECT_TRUE(mta->waitForMessages(delivered + 1));

    // It stored the new sign-in: a third run needs no browser.
    browserRefuses(true);
    EXPECT_TRUE(runAgain().sent());
    EXPECT_EQ(browserRuns(), 2);
}

TEST_F(OAuth2Postfix, WrongClientIdGetsTheProvidersErrorInWords)
{
    ASSERT_NO_FATAL_FAILURE(setUpFor(kStartTlsPort));
    ASSERT_TRUE(send());
    ASSERT_TRUE(lastSent()) << boxes.join(u'\n').toStdString();
    const int delivered = mta->messageCount();

    // The client ID mistyped in the settings: the stored sign-in stays, the provider refuses it.
    ConnectionSettings settings = credentials.settings();
    settings.clientId = u"quillpost-mistyped"_qs;
    credentials.save(settings, SecretBytes(), server, QString());
    browserRefuses(true);
    const SecondRun second = runAgain();
    EXPECT_EQ(second.exitCode, 1) << second.output.toStdString();
    EXPECT_TRUE(
        second.output.contains("box: The provider does not accept this client ID or secret (invalid_client"))
        << second.output.toStdString();
    EXPECT_TRUE(second.output.contains("status: " + SendWords::kSignInFailed.toUtf8()));
    EXPECT_EQ(browserRuns(), 1);
    EXPECT_EQ(mta->messageCount(), delivered);

    // With no sign-in stored, the provider says it on its own page, as it redirects nothing for a
    // client it does not know; the run waits for the person and is cancelled, storing nothing.
    credentials.signOut(key());
    ASSERT_TRUE(waitForKeyring(Keyring::kRefreshTokenService, false));
    browserRefuses(false);
    const SecondRun unknown = runAgain(2);
    EXPECT_EQ(unknown.exitCode, 1) << unknown.output.toStdString();
    EXPECT_TRUE(unknown.output.contains("browser:"));
    const QByteArray notes = browserLog();
    EXPECT_TRUE(notes.contains("authorize=400 no-redirect")
                && notes.contains("Invalid client_id parameter value."))
        << notes.toStdString();
    EXPECT_FALSE(keyringHolds(Keyring::kRefreshTokenService));
    EXPECT_EQ(mta->messageCount(), delivered);
}

} // namespace
