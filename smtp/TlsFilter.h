// TLS for one connection as a byte filter: the client feeds it what the socket received and sends
// what it produced, and gets the plain text in and out. It never touches a socket, so the socket
// layer and its notifications stay as they are and the client decides exactly where TLS begins.
//
// After every call (handshake, read, write, close) the client sends what pendingCiphertext() holds:
// reads produce bytes too (alerts, answers to key updates). That queue is the only ciphertext
// buffer; write() takes nothing while it is over kMaxPendingCiphertext, which bounds memory.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct x509_st X509;
typedef struct x509_store_ctx_st X509_STORE_CTX;

class TlsFilter
{
public:
    enum class State {
        Handshaking, // the handshake wants more bytes from the server
        Open,        // the handshake is done and the certificate passed
        Closed,      // the server ended TLS cleanly (close_notify)
        Failed,      // see failure()
    };

    struct Failure
    {
        enum class Kind {
            None,
            CaFile,      // the extra CA file could not be loaded
            Certificate, // the server's certificate failed its check
            Handshake,   // the handshake failed for another reason
            Protocol,    // TLS broke after the handshake
        };
        Kind kind = Kind::None;
        // OpenSSL's reason in words: "certificate has expired", "hostname mismatch",
        // "wrong version number", "unexpected eof while reading", ...
        QString reason;
        // OpenSSL saw no TLS record at all; usually a server speaking in clear on this port.
        bool wrongVersionNumber = false;
        // For Kind::Certificate: "Subject: ...", "Issuer: ...", "Not before: ...", "Not after: ...",
        // "SHA-256: AB:CD:...", each a line of the leaf certificate the server sent.
        QStringList certificate;
    };

    // A write takes nothing while this much ciphertext waits to be sent.
    static constexpr qsizetype kMaxPendingCiphertext = 256 * 1024;
    // At most this much plain text is taken by one write, so one call adds a bounded amount.
    static constexpr qsizetype kMaxPlaintextPerWrite = 64 * 1024;

    // `host` as typed: a DNS name gets SNI and a host-name check; an IPv4 or IPv6 address literal
    // (brackets allowed) is checked as an address and gets no SNI. `extraCaFile`, when not empty, is
    // a PEM file trusted besides the system store. A CA file that cannot be loaded leaves the
    // filter Failed from the start.
    explicit TlsFilter(const QString& host, const QString& extraCaFile = QString());
    ~TlsFilter();
    TlsFilter(const TlsFilter&) = delete;
    TlsFilter& operator=(const TlsFilter&) = delete;

    // Bytes the socket received.
    void feedCiphertext(const char* data, qsizetype size);
    // The socket reached its end; what follows reports a close without close_notify as Failed.
    void feedEndOfStream();

    // The bytes to send, in order. Peek and drop as the socket takes them, or take them all.
    QByteArrayView peekCiphertext() const;
    void dropCiphertext(qsizetype size);
    QByteArray takeCiphertext();
    qsizetype pendingCiphertext() const;

    // Drives the handshake: Handshaking until done, then Open, or Failed.
    State handshake();
    // Encrypts up to `size` bytes once Open; returns how many it took (0 while the ciphertext
    // queue is full), or -1 when it failed or the state is not Open.
    qint64 write(const char* data, qint64 size);
    // Appends to `plain` everything that can be decrypted now; returns the state afterwards.
    // Call it after the handshake too: the server's first reply may have come with its last flight.
    State read(QByteArray* plain);
    // Sends close_notify; the bytes come out through the ciphertext queue.
    void close();

    State state() const { return m_state; }
    const Failure& failure() const { return m_failure; }
    // For the transcript, once Open or Failed: the version, the cipher, each certificate of the
    // chain ("Certificate N Subject: ...", Issuer, Not before, Not after, SHA-256) and the check's
    // result.
    QStringList describeSession() const;

private:
    bool configure(const QString& host, const QString& extraCaFile);
    bool configurePeerName(const QString& host);
    void fail(Failure::Kind kind, const QString& fallbackReason);
    void describeCertificate();
    static QStringList certificateLines(X509* certificate);
    static int verifyCallback(int preverifyOk, X509_STORE_CTX* storeContext);

    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    BIO* m_in = nullptr;  // ciphertext from the server, owned by m_ssl
    BIO* m_out = nullptr; // ciphertext for the server, owned by m_ssl
    X509* m_leaf = nullptr;
    int m_verifyError = 0; // the first error the certificate check found
    State m_state = State::Handshaking;
    Failure m_failure;
};
