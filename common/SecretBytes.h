// Bytes that must not outlive their use: a password, or a line of a login that encodes one. They
// are overwritten when cleared or destroyed, and never copied by accident (move only). Copies made
// by Qt's widgets, the keyring library or the kernel are beyond its reach.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string>

class SecretBytes
{
public:
    SecretBytes() = default;
    explicit SecretBytes(QByteArrayView bytes);
    ~SecretBytes();
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // From a text: its UTF-8 bytes. The caller's own copy stays its business.
    static SecretBytes fromText(const QString& text);

    const char* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.empty(); }

    void append(QByteArrayView bytes);
    void append(const SecretBytes& other);
    // Standard base64 of the bytes (RFC 4648 4), as a secret of its own.
    SecretBytes toBase64() const;
    // Overwrites the bytes, then forgets them.
    void clear();

    // The one way a buffer that held a secret is overwritten here: writes the compiler may not drop
    // as dead stores.
    static void wipe(void* data, std::size_t size);
    // A byte array's buffer, written through even where it is shared (the copy that was handed on
    // is what must go), then emptied.
    static void wipe(QByteArray& bytes);
    // A text's own buffer (data() detaches first, so another holder's text stays as it was), then
    // emptied.
    static void wipe(QString& text);

private:
    // std::string rather than QByteArray: no implicit sharing, so no copy escapes the wipe.
    std::string m_bytes;
};
