#include "scripted_smtp_server.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {
constexpr int kPauseBetweenSendsMs = 50;
}

ScriptedSmtpServer::ScriptedSmtpServer(QList<QByteArray> script)
    : m_script(std::move(script))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { onNewConnection(); });
}

ScriptedSmtpServer::~ScriptedSmtpServer()
{
    if (m_socket != nullptr) {
        m_socket->disconnect();
        m_socket->abort();
        delete m_socket;
    }
}

void ScriptedSmtpServer::Server::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket;
    socket->setSocketDescriptor(descriptor);
    addPendingConnection(socket);
}

void ScriptedSmtpServer::useCertificate(const QString& certificateFile, const QString& keyFile)
{
    m_certificateFile = certificateFile;
    m_keyFile = keyFile;
}

bool ScriptedSmtpServer::listen(const QString& address, quint16 port)
{
    return m_server.listen(QHostAddress(address), port);
}

void ScriptedSmtpServer::onNewConnection()
{
    auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection());
    if (m_socket != nullptr) {
        socket->abort(); // one client per script
        socket->deleteLater();
        return;
    }
    m_socket = socket;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(m_socket, &QTcpSocket::readyRead, [this] { onReadyRead(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, [this] { m_ended = true; });
    advance();
}

void ScriptedSmtpServer::onReadyRead()
{
    m_received += m_socket->readAll();
    advance();
}

void ScriptedSmtpServer::advance()
{
    while (!m_paused && !scriptDone() && m_socket != nullptr) {
        const QByteArray& entry = m_script.at(m_index);
        const char kind = entry.isEmpty() ? '?' : entry.at(0);
        if (kind == 'S') {
            m_socket->write(entry.mid(1));
            m_socket->flush();
            ++m_index;
            if (!scriptDone() && m_script.at(m_index).startsWith('S')) {
                m_paused = true;
                QTimer::singleShot(kPauseBetweenSendsMs, [this] {
                    m_paused = false;
                    advance();
                });
            }
            continue;
        }
        if (kind == 'C' || kind == 'D') {
            const QByteArray end = kind == 'C' ? QByteArray("\r\n") : QByteArray("\r\n.\r\n");
            const qsizetype from = kind == 'C' ? m_consumed : std::max<qsizetype>(0, m_consumed - 2);
            const qsizetype at = m_received.indexOf(end, from);
            if (at < 0) {
                return; // more bytes to come
            }
            m_consumed = at + end.size();
            ++m_index;
            continue;
        }
        if (kind == 'T') {
            ++m_index;
            startTls();
            return;
        }
        if (kind == 'X') {
            ++m_index;
            m_socket->disconnectFromHost();
            return;
        }
        qFatal("bad script entry: %s", entry.constData());
    }
}

void ScriptedSmtpServer::startTls()
{
    QFile certificate(m_certificateFile);
    QFile key(m_keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        qFatal("the scripted server has no certificate for TLS");
    }
    m_socket->setLocalCertificate(QSslCertificate(certificate.readAll()));
    const QByteArray pem = key.readAll();
    QSslKey privateKey(pem, QSsl::Ec);
    if (privateKey.isNull()) {
        privateKey = QSslKey(pem, QSsl::Rsa);
    }
    m_socket->setPrivateKey(privateKey);
    m_socket->setPeerVerifyMode(QSslSocket::VerifyNone);
    m_paused = true;
    QObject::connect(m_socket, &QSslSocket::encrypted, [this] {
        m_encrypted = true;
        m_paused = false;
        advance();
    });
    m_socket->startServerEncryption();
}
