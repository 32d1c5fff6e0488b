#include "memory_tls_server.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

MemoryTlsServer::MemoryTlsServer(const QString& certificateFile, const QString& keyFile, int maxVersion)
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (maxVersion != 0) {
        // Old versions are refused at OpenSSL's default security level, on the server too.
        SSL_CTX_set_security_level(m_context, 0);
        SSL_CTX_set_cipher_list(m_context, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(m_context, 0);
        SSL_CTX_set_max_proto_version(m_context, maxVersion);
    }
    if (SSL_CTX_use_certificate_chain_file(m_context, QFile::encodeName(certificateFile).constData()) != 1
        || SSL_CTX_use_PrivateKey_file(m_context, QFile::encodeName(keyFile).constData(), SSL_FILETYPE_PEM) != 1) {
        m_error = QStringLiteral("cannot load ") + certificateFile;
        return;
    }
    SSL_CTX_set_tlsext_servername_callback(m_context, &MemoryTlsServer::serverNameCallback);
    SSL_CTX_set_tlsext_servername_arg(m_context, this);
    m_ssl = SSL_new(m_context);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
}

MemoryTlsServer::~MemoryTlsServer()
{
    SSL_free(m_ssl);
    SSL_CTX_free(m_context);
}

int MemoryTlsServer::serverNameCallback(SSL* ssl, int*, void* self)
{
    auto* server = static_cast<MemoryTlsServer*>(self);
    if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) {
        server->m_sawServerName = true;
        server->m_serverName = QString::fromUtf8(name);
    }
    return SSL_TLSEXT_ERR_OK;
}

void MemoryTlsServer::feed(QByteArrayView ciphertext)
{
    if (!ciphertext.isEmpty()) {
        BIO_write(m_in, ciphertext.data(), int(ciphertext.size()));
    }
}

QByteArray MemoryTlsServer::takeCiphertext()
{
    QByteArray bytes(qsizetype(BIO_ctrl_pending(m_out)), Qt::Uninitialized);
    if (!bytes.isEmpty()) {
        BIO_read(m_out, bytes.data(), int(bytes.size()));
    }
    return bytes;
}

void MemoryTlsServer::advance()
{
    ERR_clear_error();
    if (!SSL_is_init_finished(m_ssl) && SSL_do_handshake(m_ssl) != 1) {
        return;
    }
    char buffer[16 * 1024];
    size_t size = 0;
    while (SSL_read_ex(m_ssl, buffer, sizeof buffer, &size) == 1) {
        m_received.append(buffer, qsizetype(size));
    }
    if (SSL_get_error(m_ssl, 0) == SSL_ERROR_ZERO_RETURN) {
        m_sawCloseNotify = true;
    }
    ERR_clear_error();
}

bool MemoryTlsServer::isEstablished() const
{
    return m_ssl && SSL_is_init_finished(m_ssl);
}

void MemoryTlsServer::write(QByteArrayView plain)
{
    size_t written = 0;
    SSL_write_ex(m_ssl, plain.data(), size_t(plain.size()), &written);
}

void MemoryTlsServer::close()
{
    SSL_shutdown(m_ssl);
}
