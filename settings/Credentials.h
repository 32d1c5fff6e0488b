// The one owner of how a send logs in: the connection settings (read and written only here), the
// passwords held for this run, the desktop's keyring, and the logins agreed to go out unencrypted.
// Everything is keyed by one rule, "<user>@<host>:<port>": a password or an agreement belongs to one
// user on one server and never goes to another.
//
// It learns whether a password was right from the send (accepted, refused), never by guessing.
#pragma once

#include "settings/ConnectionSettings.h"
#include "settings/Keyring.h"
#include "smtp/SecretBytes.h"
#include "smtp/ServerAddress.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class Credentials : public QObject
{
    Q_OBJECT

public:
    // Where a password for a send came from, or why the person must be asked.
    enum class Found {
        Password,     // the keyring had it; it is now held for the run
        Ask,          // the keyring has none (or failed, or did not answer in time)
        AskNoKeyring, // there is no keyring at all: a password typed lasts this run
    };
    using FoundPassword = std::function<void(Found)>;

    explicit Credentials(QObject* parent = nullptr);
    // With a keyring of the caller's (a test's, kept in memory); null means the desktop's.
    explicit Credentials(std::unique_ptr<Keyring> keyring, QObject* parent = nullptr);

    // The key of a user on a server: the host lower-cased, an IPv6 address in brackets.
    static QString keyFor(const QString& user, const ServerAddress& address);
    // The same from the server field as typed; empty where it names no server.
    static QString keyFor(const QString& user, const QString& serverText);

    // The settings remembered from an earlier run.
    void load();
    const ConnectionSettings& settings() const { return m_settings; }
    // Settings for this run only, written nowhere (the tests and the benchmarks set them).
    void useForThisRun(const ConnectionSettings& settings) { m_settings = settings; }

    // Save in the settings window: the settings are written, a typed password is held for the
    // login on the server as typed and, with Remember, kept in the keyring; Remember unticked
    // removes the entries of the login before and now. `clearLoginAgreed` is the key the person
    // agreed to send unencrypted in that window, or empty.
    void save(const ConnectionSettings& settings, SecretBytes typed, const QString& serverText,
              const QString& clearLoginAgreed);

    // Whether the person agreed that this login goes out unencrypted; agreements are kept with the
    // settings, so a new run does not ask again for the same pair.
    bool clearLoginAgreed(const QString& key) const;
    void agreeToClearLogin(const QString& key);

    // The password held for this run under the key.
    bool hasPassword(const QString& key) const;
    void holdPassword(const QString& key, SecretBytes password);
    // A copy of the held password for one send's request; empty where none is held.
    SecretBytes passwordFor(const QString& key) const;

    // Asks the keyring for the key's password and answers once, later.
    void find(const QString& key, FoundPassword found);
    // A password the person typed for the key; with `remember` it goes to the keyring once the
    // server accepts it.
    void given(const QString& key, SecretBytes password, bool remember);
    // The server took the key's password (235), or refused it (535): kept, or dropped for the run.
    void accepted(const QString& key);
    void refused(const QString& key);
    // A send that ended without the server's word keeps nothing it was asked to remember.
    void forgetRememberWish() { m_rememberOnAccept.clear(); }

    // Whether a keyring is there at all: Done or NoKeyring, later.
    void probe(Keyring::Finished done);
    Keyring& keyring() { return *m_keyring; }

private:
    void writeSettings();

    ConnectionSettings m_settings;
    Keyring* m_keyring = nullptr;
    std::map<QString, SecretBytes> m_passwords;
    // The key whose typed password goes to the keyring once accepted; empty: none.
    QString m_rememberOnAccept;
    QStringList m_clearLoginAgreed;
};
