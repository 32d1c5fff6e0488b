#include "autoconfig_https_server.h"

#include "test_ca.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

namespace {

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

AutoconfigHttpsServer::AutoconfigHttpsServer(const TestCa& ca)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(readFile(ca.certificateFile(TestCa::Certificate::Good))));
    tls.setPrivateKey(QSslKey(readFile(ca.keyFile(TestCa::Certificate::Good)), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &AutoconfigHttpsServer::accept);
}

bool AutoconfigHttpsServer::listen(const QString& address, quint16 port)
{
    if (!m_server.listen(QHostAddress(address), port)) {
        m_error = u"no HTTPS server on %1:%2: %3"_qs.arg(address).arg(port).arg(m_server.errorString());
        return false;
    }
    return true;
}

void AutoconfigHttpsServer::answer(const QString& host, const QString& path, const Answer& answer)
{
    m_answers.insert(host.toLower() + u' ' + path, answer);
}

void AutoconfigHttpsServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) {
            readRequest(socket);
        }
    }
}

void AutoconfigHttpsServer::readRequest(QTcpSocket* socket)
{
    QByteArray buffered = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffered);
    const qsizetype headEnd = buffered.indexOf("\r\n\r\n");
    if (headEnd < 0 || socket->property("answered").toBool()) {
        return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> lines = buffered.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray target = requestLine.value(1);
    QByteArray host;
    for (const QByteArray& line : lines) {
        if (line.toLower().startsWith("host:")) {
            host = line.mid(5).trimmed().toLower();
            host = host.left(host.indexOf(':') < 0 ? host.size() : host.indexOf(':'));
        }
    }
    m_requests.append(QString::fromLatin1(host + ' ' + target));
    const QString path =
        QString::fromLatin1(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
    const auto found = m_answers.constFind(QString::fromLatin1(host) + u' ' + path);
    Answer answer;
    if (found != m_answers.constEnd()) {
        answer = *found;
    } else {
        answer.status = 404;
        answer.body = "not here";
    }
    if (answer.never) {
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\nContent-Type: text/xml\r\n"
        + "Connection: close\r\n";
    if (answer.announceLength) {
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    }
    if (!answer.location.isEmpty()) {
        head += "Location: " + answer.location + "\r\n";
    }
    socket->write(head + "\r\n" + answer.body);
    socket->disconnectFromHost();
}
