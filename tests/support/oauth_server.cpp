#include "oauth_server.h"

#include "scripted_browser.h"
#include "test_ca.h"
#include "test_paths.h"

#include "common/SecretBytes.h"
#include "signin/OAuth2SignIn.h"

#include <QFileInfo>
#include <QSslCertificate>

#include <csignal>

#include <sys/prctl.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, where oauthlib is installed

} // namespace

std::unique_ptr<OAuthServerProcess> OAuthServerProcess::start(const QString& address, quint16 port, const TestCa& ca,
                                                              QString* why)
{
    if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import oauthlib")}) != 0) {
        *why = QStringLiteral("python3-oauthlib is not installed");
        return nullptr;
    }
    std::unique_ptr<OAuthServerProcess> server(new OAuthServerProcess);
    server->m_address = address;
    server->m_port = port;
    server->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes or is killed on its time limit takes its server with it, so the
    // next run finds the address free.
    server->m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server->m_process.start(kPython, {test_paths::source("/tests/support/oauth_server.py"), address,
                                      QString::number(port), QStringLiteral("--cert"),
                                      ca.certificateFile(TestCa::Certificate::Good), QStringLiteral("--key"),
                                      ca.keyFile(TestCa::Certificate::Good)});
    if (!server->m_process.waitForStarted(5000) || !server->m_process.waitForReadyRead(10000)
        || server->m_process.readLine().trimmed() != "ready") {
        *why = QStringLiteral("the authorization server did not start on %1:%2").arg(address).arg(port);
        return nullptr;
    }
    return server;
}

OAuthServerProcess::~OAuthServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QUrl OAuthServerProcess::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(m_address).arg(m_port).arg(path));
}

SecretBytes signInThroughBrowser(const OAuthServerProcess& server, const TestCa& ca, const QString& user)
{
    OAuth2SignIn signIn;
    signIn.setExtraCaCertificates(QSslCertificate::fromPath(ca.caFile()));
    QUrl opened;
    signIn.setOpener([&opened](const QUrl& url) {
        opened = url;
        return true;
    });
    OAuth2SignIn::Client client;
    client.authorizationUrl = server.url(QStringLiteral("/authorize"));
    client.tokenUrl = server.url(QStringLiteral("/token"));
    client.scope = QStringLiteral("mail");
    client.clientId = QString::fromLatin1(OAuthServerProcess::kClientId);
    client.user = user;
    signIn.signIn(std::move(client));
    ScriptedBrowser browser(ca);
    browser.get(browser.get(opened).location);
    if (signIn.isRunning()) {
        return SecretBytes();
    }
    return signIn.takeAccessToken();
}
