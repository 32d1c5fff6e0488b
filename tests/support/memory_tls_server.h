// The server end of a TLS connection inside the test process, over memory BIOs like the client's
// filter: a test moves the bytes between the two itself, so it sees and controls every record.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;

class MemoryTlsServer
{
public:
    // `maxVersion` (an OpenSSL version constant such as TLS1_1_VERSION) caps what the server
    // speaks; 0 leaves OpenSSL's range.
    MemoryTlsServer(const QString& certificateFile, const QString& keyFile, int maxVersion = 0);
    ~MemoryTlsServer();
    MemoryTlsServer(const MemoryTlsServer&) = delete;
    MemoryTlsServer& operator=(const MemoryTlsServer&) = delete;

    // Empty when the server is usable; otherwise why not.
    QString error() const { return m_error; }

    void feed(QByteArrayView ciphertext);
    QByteArray takeCiphertext();

    // Runs the handshake as far as the bytes fed allow, then reads what plain text has come.
    void advance();
    bool isEstablished() const;
    // One record per call.
    void write(QByteArrayView plain);
    void close();

    QByteArray received() const { return m_received; }
    // The client closed with close_notify.
    bool sawCloseNotify() const { return m_sawCloseNotify; }
    // The name the client sent as SNI, and whether it sent one at all.
    QString serverName() const { return m_serverName; }
    bool sawServerName() const { return m_sawServerName; }

private:
    static int serverNameCallback(SSL* ssl, int* alert, void* self);

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;
    BIO* m_out = nullptr;
    QString m_error;
    QByteArray m_received;
    QString m_serverName;
    bool m_sawServerName = false;
    bool m_sawCloseNotify = false;
};
