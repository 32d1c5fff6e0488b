// The password in the desktop's keyring (the Secret Service, or KWallet), through QtKeychain. Every
// call answers later, on the GUI thread, through its callback: never from inside the call, and never
// from a nested event loop. Whether a keyring is there at all is asked of the session bus first, so
// "no keyring" comes at once instead of after D-Bus's own 25 s time-out. A Keyring destroyed before
// a call has answered drops that answer.
//
// Entries are text under a service of their kind: secret-tool sees them as the schema
// org.qt.keychain with the attributes user=<key>, server=<service>, type=plaintext, where the
// service is "Quillpost" for a password, "Quillpost OAuth2 refresh token" for a refresh token and
// "Quillpost OAuth2 client secret" for a client secret. (QtKeychain fixes the "type" attribute to the
// encoding, so the service is what tells a token from a password.)
//
// Nothing here writes the password to a file: QtKeychain's insecure fallback (a settings file) stays
// off. What cannot be wiped: QtKeychain's copy inside a write job, libsecret's and D-Bus's buffers.
#pragma once

#include "common/SecretBytes.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>

class Keyring : public QObject
{
    Q_OBJECT

public:
    enum class Answer {
        // Stored, removed, or (for a read) found.
        Done,
        // No entry under that key; also a read that did not answer within the read limit.
        NotFound,
        // No session bus, or nobody on it who keeps secrets, or QtKeychain has no backend.
        NoKeyring,
        // A keyring is there but refused or failed (locked, access denied, an error on the way).
        Failed,
    };

    using Finished = std::function<void(Answer)>;
    using ReadFinished = std::function<void(Answer, SecretBytes)>;

    static constexpr std::chrono::milliseconds kDefaultReadLimit{5000};
    static inline const QString kService = QStringLiteral("Quillpost");
    static inline const QString kRefreshTokenService = QStringLiteral("Quillpost OAuth2 refresh token");
    static inline const QString kClientSecretService = QStringLiteral("Quillpost OAuth2 client secret");

    explicit Keyring(QObject* parent = nullptr);
    Keyring(const QString& service, QObject* parent);
    ~Keyring() override;

    // "<user>@<host>:<port>". The host is lower-cased (names are case-blind); an IPv6 address is
    // written in brackets, "user@[2001:db8::1]:587", so the port stays unambiguous.
    // The program asks Credentials::keyFor, which keeps this the one rule.
    static QString entryKey(const QString& user, const QString& host, quint16 port);

    // Replaces any entry under the key. A password with a NUL byte or invalid UTF-8 answers Failed:
    // the keyring stores text and would silently cut or change it.
    // Virtual so that tests can keep entries in memory instead, with no session bus.
    virtual void store(const QString& key, const SecretBytes& password, Finished done);
    // Answers Done with the password, or an empty one with any other answer. After the read limit
    // it answers NotFound; a later answer from the keyring is dropped.
    virtual void read(const QString& key, ReadFinished done);
    // Removing a key that has no entry answers Done.
    virtual void remove(const QString& key, Finished done);
    // Whether a keyring is there at all, without touching an entry: Done or NoKeyring. Asks only
    // the bus daemon, so it answers at once and never wakes an unlock prompt.
    virtual void probe(Finished done);

    // For tests; the read limit counts from the call, the check for a keyring included.
    void setReadLimit(std::chrono::milliseconds limit);

private:
    void whenKeyringPresent(std::function<void()> start, Finished absent);
    void askBusForKeyring(const QString& method, std::function<void(bool)> then);
    void answerLater(Finished done, Answer answer);

    QString m_service = kService;
    std::chrono::milliseconds m_readLimit = kDefaultReadLimit;
};
