#include "settings/Credentials.h"

#include "settings/SettingsStore.h"
#include "smtp/TextRules.h"

#include <QPointer>

#include <utility>

Credentials::Credentials(QObject* parent)
    : Credentials(std::unique_ptr<Keyring>(), parent)
{
}

Credentials::Credentials(std::unique_ptr<Keyring> keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(keyring ? keyring.release() : new Keyring)
{
    m_keyring->setParent(this);
}

QString Credentials::keyFor(const QString& user, const ServerAddress& address)
{
    return Keyring::entryKey(user, address.host, address.port);
}

QString Credentials::keyFor(const QString& user, const QString& serverText)
{
    ServerAddress::Problem problem = ServerAddress::Problem::None;
    const std::optional<ServerAddress> address = ServerAddress::parse(TextRules::trimmed(serverText), &problem);
    if (!address || user.isEmpty()) {
        return QString();
    }
    return keyFor(user, *address);
}

void Credentials::load()
{
    const SettingsStore store;
    m_settings = store.connectionSettings();
    m_clearLoginAgreed = store.clearLoginAgreements();
}

void Credentials::writeSettings()
{
    SettingsStore().saveConnectionSettings(m_settings);
}

void Credentials::save(const ConnectionSettings& settings, SecretBytes typed, const QString& serverText,
                       const QString& clearLoginAgreed)
{
    const ConnectionSettings before = std::exchange(m_settings, settings);
    writeSettings();
    if (!clearLoginAgreed.isEmpty()) {
        agreeToClearLogin(clearLoginAgreed);
    }

    // Keyed by the server as typed in the compose window now; with no server there is no key, and
    // a password typed has nowhere to belong: the send asks for it.
    const QString key = keyFor(settings.user, serverText);
    const auto ignore = [](Keyring::Answer) {};
    if (settings.rememberPassword && !settings.user.isEmpty()) {
        if (!key.isEmpty() && !typed.isEmpty()) {
            m_keyring->store(key, typed, ignore);
        }
    } else {
        // Remember unticked or the user name emptied: the entries of the login before and of the
        // one named now go.
        QStringList users{before.user, settings.user};
        users.removeAll(QString());
        users.removeDuplicates();
        for (const QString& user : users) {
            const QString entry = keyFor(user, serverText);
            if (!entry.isEmpty()) {
                m_keyring->remove(entry, ignore);
            }
        }
    }
    if (!key.isEmpty() && !typed.isEmpty()) {
        holdPassword(key, std::move(typed));
    }
}

bool Credentials::clearLoginAgreed(const QString& key) const
{
    return !key.isEmpty() && m_clearLoginAgreed.contains(key);
}

void Credentials::agreeToClearLogin(const QString& key)
{
    if (key.isEmpty() || m_clearLoginAgreed.contains(key)) {
        return;
    }
    m_clearLoginAgreed.append(key);
    SettingsStore().saveClearLoginAgreements(m_clearLoginAgreed);
}

bool Credentials::hasPassword(const QString& key) const
{
    const auto held = m_passwords.find(key);
    return held != m_passwords.end() && !held->second.isEmpty();
}

void Credentials::holdPassword(const QString& key, SecretBytes password)
{
    if (key.isEmpty()) {
        return;
    }
    // A password set here is already where it belongs: nothing is stored for it after a login.
    if (m_rememberOnAccept == key) {
        m_rememberOnAccept.clear();
    }
    m_passwords[key] = std::move(password);
}

SecretBytes Credentials::passwordFor(const QString& key) const
{
    SecretBytes copy;
    const auto held = m_passwords.find(key);
    if (held != m_passwords.end()) {
        copy.append(held->second);
    }
    return copy;
}

void Credentials::find(const QString& key, FoundPassword found)
{
    QPointer<Credentials> self(this);
    m_keyring->read(key, [self, key, found](Keyring::Answer answer, SecretBytes password) {
        if (self.isNull()) {
            return;
        }
        if (answer == Keyring::Answer::Done && !password.isEmpty()) {
            self->holdPassword(key, std::move(password));
            found(Found::Password);
            return;
        }
        found(answer == Keyring::Answer::NoKeyring ? Found::AskNoKeyring : Found::Ask);
    });
}

void Credentials::given(const QString& key, SecretBytes password, bool remember)
{
    holdPassword(key, std::move(password));
    // Only a password the server takes is kept.
    m_rememberOnAccept = remember ? key : QString();
}

void Credentials::accepted(const QString& key)
{
    if (key.isEmpty() || m_rememberOnAccept != key) {
        return;
    }
    m_rememberOnAccept.clear();
    m_keyring->store(key, m_passwords[key], [](Keyring::Answer) {
        // A keyring that failed leaves the password for this run; the next run asks again.
    });
    if (!m_settings.rememberPassword) {
        // Remember then shows ticked in the settings window, whose next Save keeps the entry
        // instead of removing it.
        m_settings.rememberPassword = true;
        writeSettings();
    }
}

void Credentials::refused(const QString& key)
{
    // A password the server refused is of no more use this run, wherever it came from.
    m_passwords.erase(key);
    m_rememberOnAccept.clear();
}

void Credentials::probe(Keyring::Finished done)
{
    m_keyring->probe(std::move(done));
}
