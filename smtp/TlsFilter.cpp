#include "smtp/TlsFilter.h"

#include "smtp/CaFile.h"

#include <QFile>
#include <QUrl>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drains OpenSSL's error queue: the reason of the first error in words, and whether any of them
// says the peer's bytes were no TLS record at all.
QString takeErrorReason(bool* wrongVersionNumber)
{
    QString reason;
    while (const unsigned long error = ERR_get_error()) {
        if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_WRONG_VERSION_NUMBER) {
            *wrongVersionNumber = true;
        }
        if (!reason.isEmpty()) {
            continue;
        }
        // OpenSSL has no words of its own for a system call's error ("No such file or directory").
        if (ERR_SYSTEM_ERROR(error)) {
            reason = qt_error_string(ERR_GET_REASON(error));
        } else if (const char* text = ERR_reason_error_string(error)) {
            reason = QString::fromUtf8(text);
        }
    }
    return reason;
}

QString nameText(const X509_NAME* name)
{
    BIO* bio = BIO_new(BIO_s_mem());
    // "C=DE, O=Example, CN=mail.example.org" with UTF-8 left as it is.
    const unsigned long flags = (XN_FLAG_ONELINE & ~XN_FLAG_SPC_EQ & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT;
    X509_NAME_print_ex(bio, name, 0, flags);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    const QString text = QString::fromUtf8(data, size);
    BIO_free(bio);
    return text;
}

QString timeText(const ASN1_TIME* time)
{
    std::tm parts{};
    if (ASN1_TIME_to_tm(time, &parts) != 1) {
        return QStringLiteral("(unreadable)");
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return QString::fromLatin1(text);
}

// The system's CAs. Its folder is read lazily, a CA at a time by the hash of the name a chain asks
// for, where the bundle file would be parsed whole (some 150 certificates, 40 to 50 ms of the GUI
// thread) on every send; Debian's ca-certificates keeps the same CAs in both. SSL_CERT_DIR and
// SSL_CERT_FILE are honoured as OpenSSL's defaults honour them. A missing system store only means
// fewer CAs.
void loadSystemStore(SSL_CTX* context)
{
    const char* folder = std::getenv(X509_get_default_cert_dir_env());
    SSL_CTX_load_verify_dir(context, folder ? folder : X509_get_default_cert_dir());
    if (const char* file = std::getenv(X509_get_default_cert_file_env())) {
        SSL_CTX_load_verify_file(context, file);
    }
    ERR_clear_error();
}

// Adds every certificate and CRL of the PEM text to the store, as loading the file would; false when
// there is none.
bool addPemToStore(SSL_CTX* context, const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) {
        return false;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) {
            ++added;
        }
        if (info->crl && X509_STORE_add_crl(store, info->crl) == 1) {
            ++added;
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    // The reader ends at the first text that is no PEM block; that is no fault of the handshake's.
    ERR_clear_error();
    return added > 0;
}

} // namespace

TlsFilter::TlsFilter(const QString& host, const QString& extraCaFile)
{
    if (configure(host, extraCaFile)) {
        SSL_set_connect_state(m_ssl);
    }
}

TlsFilter::~TlsFilter()
{
    SSL_free(m_ssl); // frees both BIOs
    SSL_CTX_free(m_context);
    X509_free(m_leaf);
}

bool TlsFilter::configure(const QString& host, const QString& extraCaFile)
{
    ERR_clear_error();
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context) {
        fail(Failure::Kind::Handshake, QStringLiteral("TLS could not be set up"));
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // A renegotiation would let a write wait for a read; nothing here needs one.
    SSL_CTX_set_options(m_context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_mode(m_context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    loadSystemStore(m_context);
    if (!extraCaFile.isEmpty()) {
        QString reason;
        const QByteArray pem = CaFile::read(extraCaFile, &reason);
        if (!reason.isEmpty()) {
            ERR_clear_error();
            fail(Failure::Kind::CaFile, reason);
            return false;
        }
        if (!addPemToStore(m_context, pem)) {
            ERR_clear_error();
            fail(Failure::Kind::CaFile, CaFile::kNothingFound);
            return false;
        }
    }
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, &TlsFilter::verifyCallback);

    m_ssl = SSL_new(m_context);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    if (!m_ssl || !m_in || !m_out) {
        BIO_free(m_in);
        BIO_free(m_out);
        m_in = m_out = nullptr;
        fail(Failure::Kind::Handshake, QStringLiteral("TLS could not be set up"));
        return false;
    }
    // An empty input means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_app_data(m_ssl, this);
    return configurePeerName(host);
}

bool TlsFilter::configurePeerName(const QString& host)
{
    QString name = host.trimmed();
    if (name.size() > 2 && name.startsWith(u'[') && name.endsWith(u']')) {
        name = name.mid(1, name.size() - 2);
    }
    if (name.endsWith(u'.')) {
        name.chop(1); // the root's dot belongs neither in SNI nor in a certificate
    }
    // Without a name OpenSSL would check no name at all.
    if (name.isEmpty()) {
        fail(Failure::Kind::Handshake, QStringLiteral("no server name to check the certificate against"));
        return false;
    }
    X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.toLatin1().constData()) == 1) {
        return true; // an address is checked as one, and RFC 6066 gives it no SNI
    }
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const QByteArray ascii = QUrl::toAce(name); // empty for a name that is no valid host name
    if (ascii.isEmpty() || SSL_set1_host(m_ssl, ascii.constData()) != 1
        || SSL_set_tlsext_host_name(m_ssl, ascii.constData()) != 1) {
        fail(Failure::Kind::Handshake, QStringLiteral("the server name cannot be used for TLS"));
        return false;
    }
    return true;
}

int TlsFilter::verifyCallback(int preverifyOk, X509_STORE_CTX* storeContext)
{
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(storeContext, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = static_cast<TlsFilter*>(SSL_get_app_data(ssl));
    // After a failed check OpenSSL keeps no peer certificate, and the box wants to show it.
    if (!self->m_leaf) {
        if (X509* leaf = X509_STORE_CTX_get0_cert(storeContext)) {
            X509_up_ref(leaf);
            self->m_leaf = leaf;
        }
    }
    if (!preverifyOk && self->m_verifyError == X509_V_OK) {
        self->m_verifyError = X509_STORE_CTX_get_error(storeContext);
    }
    return preverifyOk;
}

void TlsFilter::feedCiphertext(const char* data, qsizetype size)
{
    if (m_in && size > 0) {
        BIO_write(m_in, data, int(size));
    }
}

void TlsFilter::feedEndOfStream()
{
    if (m_in) {
        BIO_set_mem_eof_return(m_in, 0);
    }
}

QByteArrayView TlsFilter::peekCiphertext() const
{
    if (!m_out) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(m_out, &data);
    return QByteArrayView(data, size);
}

void TlsFilter::dropCiphertext(qsizetype size)
{
    char scratch[16 * 1024];
    size = std::min(size, pendingCiphertext());
    while (size > 0) {
        const int chunk = int(std::min<qsizetype>(size, sizeof scratch));
        BIO_read(m_out, scratch, chunk);
        size -= chunk;
    }
}

QByteArray TlsFilter::takeCiphertext()
{
    QByteArray bytes(pendingCiphertext(), Qt::Uninitialized);
    if (!bytes.isEmpty()) {
        BIO_read(m_out, bytes.data(), int(bytes.size()));
    }
    return bytes;
}

qsizetype TlsFilter::pendingCiphertext() const
{
    return m_out ? qsizetype(BIO_ctrl_pending(m_out)) : 0;
}

TlsFilter::State TlsFilter::handshake()
{
    if (m_state != State::Handshaking) {
        return m_state;
    }
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        // Belt and braces: an open connection always has a certificate that passed.
        if (SSL_get_verify_result(m_ssl) != X509_V_OK || !SSL_get0_peer_certificate(m_ssl)) {
            m_verifyError = int(SSL_get_verify_result(m_ssl));
            fail(Failure::Kind::Certificate, QStringLiteral("the server sent no certificate that could be checked"));
            return m_state;
        }
        m_state = State::Open;
        return m_state;
    }
    const int error = SSL_get_error(m_ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return m_state;
    }
    if (m_verifyError != X509_V_OK) {
        fail(Failure::Kind::Certificate, QString::fromUtf8(X509_verify_cert_error_string(m_verifyError)));
    } else {
        fail(Failure::Kind::Handshake, QStringLiteral("the connection ended during the handshake"));
    }
    return m_state;
}

qint64 TlsFilter::write(const char* data, qint64 size)
{
    if (m_state != State::Open) {
        return -1;
    }
    const qint64 offered = std::min<qint64>(size, kMaxPlaintextPerWrite);
    if (offered <= 0 || pendingCiphertext() >= kMaxPendingCiphertext) {
        return 0;
    }
    ERR_clear_error();
    size_t written = 0;
    if (SSL_write_ex(m_ssl, data, size_t(offered), &written) == 1) {
        return qint64(written);
    }
    const int error = SSL_get_error(m_ssl, 0);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return 0;
    }
    fail(Failure::Kind::Protocol, QStringLiteral("the connection broke"));
    return -1;
}

TlsFilter::State TlsFilter::read(QByteArray* plain)
{
    if (m_state != State::Open) {
        return m_state;
    }
    // Several records may wait, and records without data (TLS 1.3 tickets) among them: read until
    // OpenSSL wants more bytes.
    char buffer[16 * 1024];
    for (;;) {
        ERR_clear_error();
        size_t size = 0;
        if (SSL_read_ex(m_ssl, buffer, sizeof buffer, &size) == 1) {
            plain->append(buffer, qsizetype(size));
            continue;
        }
        switch (SSL_get_error(m_ssl, 0)) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return m_state;
        case SSL_ERROR_ZERO_RETURN:
            m_state = State::Closed;
            return m_state;
        default:
            fail(Failure::Kind::Protocol, QStringLiteral("the connection broke"));
            return m_state;
        }
    }
}

void TlsFilter::close()
{
    if (m_state == State::Open || m_state == State::Closed) {
        ERR_clear_error();
        SSL_shutdown(m_ssl); // our close_notify; the server's answer is not waited for
        ERR_clear_error();
    }
}

void TlsFilter::fail(Failure::Kind kind, const QString& fallbackReason)
{
    m_state = State::Failed;
    m_failure.kind = kind;
    const QString reason = takeErrorReason(&m_failure.wrongVersionNumber);
    // A certificate's reason comes from the check itself; OpenSSL's queue only says it failed.
    m_failure.reason = kind == Failure::Kind::Certificate || reason.isEmpty() ? fallbackReason : reason;
    if (kind == Failure::Kind::Certificate) {
        describeCertificate();
    }
}

QStringList TlsFilter::certificateLines(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    X509_digest(certificate, EVP_sha256(), digest, &digestSize);
    const QByteArray fingerprint =
        QByteArray(reinterpret_cast<const char*>(digest), int(digestSize)).toHex(':').toUpper();
    return {
        QStringLiteral("Subject: ") + nameText(X509_get_subject_name(certificate)),
        QStringLiteral("Issuer: ") + nameText(X509_get_issuer_name(certificate)),
        QStringLiteral("Not before: ") + timeText(X509_get0_notBefore(certificate)),
        QStringLiteral("Not after: ") + timeText(X509_get0_notAfter(certificate)),
        QStringLiteral("SHA-256: ") + QString::fromLatin1(fingerprint),
    };
}

void TlsFilter::describeCertificate()
{
    if (!m_leaf) {
        return;
    }
    m_failure.certificate = certificateLines(m_leaf);
}

QStringList TlsFilter::describeSession() const
{
    QStringList lines;
    if (m_state == State::Open) {
        lines << QStringLiteral("TLS version: ") + QString::fromLatin1(SSL_get_version(m_ssl));
        lines << QStringLiteral("TLS cipher: ") + QString::fromLatin1(SSL_get_cipher_name(m_ssl));
        // On the client's side the chain as the server sent it, its own certificate first.
        const STACK_OF(X509)* chain = SSL_get_peer_cert_chain(m_ssl);
        const int count = chain ? sk_X509_num(chain) : 0;
        for (int index = 0; index < count; ++index) {
            const QString prefix = QStringLiteral("Certificate %1 ").arg(index);
            for (const QString& line : certificateLines(sk_X509_value(chain, index))) {
                lines << prefix + line;
            }
        }
        lines << QStringLiteral("Certificate check: passed");
        return lines;
    }
    if (m_state == State::Failed) {
        // OpenSSL keeps no chain after a failed check: the certificate the check stopped at.
        for (const QString& line : m_failure.certificate) {
            lines << QStringLiteral("Certificate 0 ") + line;
        }
        const QString check = m_failure.kind == Failure::Kind::Certificate ? QStringLiteral("Certificate check: failed: ")
                                                                         : QStringLiteral("TLS failed: ");
        lines << check + m_failure.reason;
    }
    return lines;
}
