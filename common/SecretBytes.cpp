#include "common/SecretBytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace {

void wipeString(std::string& bytes)
{
    // The whole capacity: a string that shrank may still hold older bytes beyond its size.
    SecretBytes::wipe(bytes.data(), bytes.capacity());
    bytes.clear();
}

} // namespace

SecretBytes::SecretBytes(QByteArrayView bytes)
{
    append(bytes);
}

SecretBytes::~SecretBytes()
{
    wipeString(m_bytes);
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
{
    std::swap(m_bytes, other.m_bytes);
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        wipeString(m_bytes);
        std::swap(m_bytes, other.m_bytes);
    }
    return *this;
}

SecretBytes SecretBytes::fromText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    SecretBytes secret(utf8);
    wipe(utf8);
    return secret;
}

void SecretBytes::append(QByteArrayView bytes)
{
    if (m_bytes.size() + std::size_t(bytes.size()) > m_bytes.capacity()) {
        // Growing would leave the old buffer behind unwiped: move to a larger one by hand.
        std::string larger;
        larger.reserve((m_bytes.size() + std::size_t(bytes.size())) * 2);
        larger.append(m_bytes);
        wipeString(m_bytes);
        m_bytes.swap(larger);
    }
    m_bytes.append(bytes.data(), std::size_t(bytes.size()));
}

void SecretBytes::append(const SecretBytes& other)
{
    append(QByteArrayView(other.data(), qsizetype(other.size())));
}

SecretBytes SecretBytes::toBase64() const
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    SecretBytes out;
    out.m_bytes.reserve((m_bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(m_bytes.data());
    std::size_t i = 0;
    for (; i + 2 < m_bytes.size(); i += 3) {
        const unsigned group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out.m_bytes += alphabet[(group >> 18) & 63];
        out.m_bytes += alphabet[(group >> 12) & 63];
        out.m_bytes += alphabet[(group >> 6) & 63];
        out.m_bytes += alphabet[group & 63];
    }
    const std::size_t rest = m_bytes.size() - i;
    if (rest > 0) {
        const unsigned group = (in[i] << 16) | (rest > 1 ? in[i + 1] << 8 : 0);
        out.m_bytes += alphabet[(group >> 18) & 63];
        out.m_bytes += alphabet[(group >> 12) & 63];
        out.m_bytes += rest > 1 ? alphabet[(group >> 6) & 63] : '=';
        out.m_bytes += '=';
    }
    return out;
}

void SecretBytes::clear()
{
    wipeString(m_bytes);
}

void SecretBytes::wipe(void* data, std::size_t size)
{
    if (size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void SecretBytes::wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty()) {
        wipe(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
    }
    bytes.clear();
}

void SecretBytes::wipe(QString& text)
{
    if (!text.isEmpty()) {
        wipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}
