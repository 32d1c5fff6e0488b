#include "recording_oauth_server.h"

#include "test_ca.h"
#include "test_paths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3"); // Debian's, where oauthlib is installed

struct Answer
{
    int status = 0;
    QByteArray body;
};

Answer ask(const TestCa& ca, const QUrl& url, const QByteArray* form)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(ca.caFile()));
    request.setSslConfiguration(tls);
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply;
    if (form != nullptr) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/x-www-form-urlencoded"));
        reply.reset(network.post(request, *form));
    } else {
        reply.reset(network.get(request));
    }
    static_cast<void>(QTest::qWaitFor([&] { return reply->isFinished(); }, 15000));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

} // namespace

RecordingOAuthServer::RecordingOAuthServer(const TestCa& ca)
    : m_ca(ca)
{
}

std::unique_ptr<RecordingOAuthServer> RecordingOAuthServer::start(const QString& address, quint16 port,
                                                                  const TestCa& ca, const QString& clientId,
                                                                  QString* why)
{
    if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import oauthlib")}) != 0) {
        *why = QStringLiteral("python3-oauthlib is not installed");
        return nullptr;
    }
    std::unique_ptr<RecordingOAuthServer> server(new RecordingOAuthServer(ca));
    server->m_address = address;
    server->m_port = port;
    server->m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test program that crashes or is killed on its time limit takes its server with it, so the
    // next run finds the address free.
    server->m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    server->m_process.start(kPython,
                            {test_paths::source("/tests/support/oauth_server_recording.py"),
                             address, QString::number(port), QStringLiteral("--cert"),
                             ca.certificateFile(TestCa::Certificate::Good), QStringLiteral("--key"),
                             ca.keyFile(TestCa::Certificate::Good), QStringLiteral("--client-id"), clientId});
    if (!server->m_process.waitForStarted(5000) || !server->m_process.waitForReadyRead(10000)
        || server->m_process.readLine().trimmed() != "ready") {
        *why = QStringLiteral("the authorization server did not start on %1:%2").arg(address).arg(port);
        return nullptr;
    }
    return server;
}

RecordingOAuthServer::~RecordingOAuthServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QUrl RecordingOAuthServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://%1:%2%3").arg(m_address).arg(m_port).arg(path));
}

QList<QByteArray> RecordingOAuthServer::secrets() const
{
    const Answer answer = ask(m_ca, url(QStringLiteral("/issued")), nullptr);
    QList<QByteArray> secrets;
    for (const QJsonValue& value :
         QJsonDocument::fromJson(answer.body).object().value(u"secrets").toArray()) {
        secrets.append(value.toString().toUtf8());
    }
    return secrets;
}

bool RecordingOAuthServer::revoke(const QByteArray& token) const
{
    const QByteArray form = "token=" + QUrl::toPercentEncoding(token);
    return ask(m_ca, url(QStringLiteral("/revoke")), &form).status == 200;
}
