// A small SMTP server for tests that plays a script to the first client that connects and records
// every byte the client sends. Script entries, one per string:
//   "S<bytes>"  send the bytes as one write; consecutive sends are 50 ms apart, so each normally
//               arrives in a receive of its own
//   "C"         wait for the next command line (up to CR LF) from the client
//   "D"         wait for the end of the message content (CR LF "." CR LF)
//   "X"         close the connection
//   "T"         begin TLS as the server, with the certificate given to useCertificate(); the next
//               entry runs once the handshake is done (first in the script: TLS from the start)
// Bytes that arrive after the script has ended are recorded too; under TLS, decrypted.
#pragma once

#include "loopback_addresses.h"

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

class QSslSocket;

class ScriptedSmtpServer
{
public:
    explicit ScriptedSmtpServer(QList<QByteArray> script);
    ~ScriptedSmtpServer();

    // Listens on address:port; false when that is not possible (a port below 1024 needs root).
    bool listen(const QString& address, quint16 port = loopback::kPort);
    // The certificate and key (PEM files) that "T" presents.
    void useCertificate(const QString& certificateFile, const QString& keyFile);
    // TLS began and its handshake finished.
    bool encrypted() const { return m_encrypted; }

    QByteArray received() const { return m_received; }
    // A client came and its connection has ended, closed by either side.
    bool connectionEnded() const { return m_ended; }
    // A client has connected at all.
    bool hadClient() const { return m_socket != nullptr || m_ended; }
    bool scriptDone() const { return m_index >= m_script.size(); }

private:
    void onNewConnection();
    void onReadyRead();
    void advance();

    void startTls();

    // Accepts every client as a QSslSocket, which speaks in clear until told otherwise.
    class Server : public QTcpServer
    {
    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    QList<QByteArray> m_script;
    Server m_server;
    QSslSocket* m_socket = nullptr;
    QString m_certificateFile;
    QString m_keyFile;
    bool m_encrypted = false;
    QByteArray m_received;
    qsizetype m_consumed = 0; // received bytes matched by "C" and "D" entries so far
    qsizetype m_index = 0;
    bool m_ended = false;
    bool m_paused = false;
};
