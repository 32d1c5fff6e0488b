#include "settings/Credentials.h"

#include "common/TextRules.h"
#include "settings/SettingsStore.h"
#include "signin/OAuth2Providers.h"
#include "smtp/CaFile.h"

#include <QPointer>
#include <QTimer>

#include <utility>

Credentials::Credentials(QObject* parent)
    : Credentials(std::unique_ptr<Keyring>(), parent)
{
}

Credentials::Credentials(std::unique_ptr<Keyring> keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(keyring ? keyring.release() : new Keyring)
    , m_tokenKeyring(new Keyring(Keyring::kRefreshTokenService, this))
    , m_clientSecretKeyring(new Keyring(Keyring::kClientSecretService, this))
{
    m_keyring->setParent(this);
}

Credentials::Credentials(const KeyringMaker& makeKeyring, QObject* parent)
    : QObject(parent)
    , m_keyring(makeKeyring(Keyring::kService).release())
    , m_tokenKeyring(makeKeyring(Keyring::kRefreshTokenService).release())
    , m_clientSecretKeyring(makeKeyring(Keyring::kClientSecretService).release())
{
    for (Keyring* keyring : {m_keyring, m_tokenKeyring, m_clientSecretKeyring}) {
        keyring->setParent(this);
    }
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
    m_tokenHostAgreed = store.tokenHostAgreements();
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
    removeOtherLogins(before, settings, serverText);
}

// A password and a token never meet: a new way of logging in removes what the other one kept, held
// and stored, for the user before and the user now. Another token server's sign-in is of no use
// either (and could never be sent to this one): it goes with its client secret.
void Credentials::removeOtherLogins(const ConnectionSettings& before, const ConnectionSettings& now,
                                    const QString& serverText)
{
    QStringList users{before.user, now.user};
    users.removeAll(QString());
    users.removeDuplicates();
    const auto ignore = [](Keyring::Answer) {};
    for (const QString& user : users) {
        const QString key = keyFor(user, serverText);
        if (key.isEmpty()) {
            continue;
        }
        if (now.usesOAuth2() && before.login != now.login) {
            m_passwords.erase(key);
            m_keyring->remove(key, ignore);
        }
        const QString issued = signInKey(key, before);
        if (before.usesOAuth2() && issued != signInKey(key, now)) {
            forgetTokens(key, issued);
            forgetClientSecret(key, issued);
        }
    }
    if (now.usesOAuth2() && m_settings.rememberPassword) {
        m_settings.rememberPassword = false;
        writeSettings();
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

bool Credentials::tokenHostAgreed(const QString& pair) const
{
    return !pair.isEmpty() && m_tokenHostAgreed.contains(pair);
}

void Credentials::agreeToTokenHost(const QString& pair)
{
    if (pair.isEmpty() || m_tokenHostAgreed.contains(pair)) {
        return;
    }
    m_tokenHostAgreed.append(pair);
    SettingsStore().saveTokenHostAgreements(m_tokenHostAgreed);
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

// --- OAuth2 ---------------------------------------------------------------------------------------

OAuth2SignIn::Client Credentials::oauth2Client(const ConnectionSettings& settings, const QString& key) const
{
    OAuth2SignIn::Client client;
    if (settings.login == ConnectionSettings::Login::OtherOAuth2) {
        client.authorizationUrl = QUrl(settings.authorizationUrl.trimmed());
        client.tokenUrl = QUrl(settings.tokenUrl.trimmed());
        client.scope = settings.scope.trimmed();
        client.redirectHost = OAuth2Providers::of(OAuth2Provider::Kind::Other).redirectHost;
    } else {
        const OAuth2Provider& provider = OAuth2Providers::of(providerKind(settings));
        client.authorizationUrl = provider.authorizationUrl;
        client.tokenUrl = provider.tokenUrl;
        client.scope = provider.scope;
        client.redirectHost = provider.redirectHost;
    }
    client.clientId = settings.clientId.trimmed();
    client.user = settings.user;
    // Only the secret the token server of these settings issued.
    const auto secret = m_clientSecrets.find(signInKey(key, settings));
    if (secret != m_clientSecrets.end()) {
        client.clientSecret.append(secret->second);
    }
    return client;
}

OAuth2Provider::Kind Credentials::providerKind(const ConnectionSettings& settings)
{
    switch (settings.login) {
    case ConnectionSettings::Login::Microsoft:
        return OAuth2Provider::Kind::Microsoft;
    case ConnectionSettings::Login::Google:
        return OAuth2Provider::Kind::Google;
    case ConnectionSettings::Login::OtherOAuth2:
    case ConnectionSettings::Login::Password:
        break;
    }
    return OAuth2Provider::Kind::Other;
}

QString Credentials::providerName(const ConnectionSettings& settings)
{
    switch (settings.login) {
    case ConnectionSettings::Login::Microsoft:
        return OAuth2Providers::of(OAuth2Provider::Kind::Microsoft).name;
    case ConnectionSettings::Login::Google:
        return OAuth2Providers::of(OAuth2Provider::Kind::Google).name;
    case ConnectionSettings::Login::OtherOAuth2:
    case ConnectionSettings::Login::Password:
        break;
    }
    const QString host = QUrl(settings.authorizationUrl.trimmed()).host();
    return host.isEmpty() ? QStringLiteral("your provider") : host;
}

QList<QSslCertificate> Credentials::tokenCaCertificates(const ConnectionSettings& settings)
{
    if (settings.login != ConnectionSettings::Login::OtherOAuth2 || settings.caFile.isEmpty()) {
        return {};
    }
    // Read as the send reads it: a FIFO or a folder named there never holds the window.
    QString reason;
    const QByteArray pem = CaFile::read(settings.caFile, &reason);
    return reason.isEmpty() ? QSslCertificate::fromData(pem, QSsl::Pem) : QList<QSslCertificate>();
}

QString Credentials::tokenAddress(const ConnectionSettings& settings)
{
    switch (settings.login) {
    case ConnectionSettings::Login::Microsoft:
        return OAuth2Providers::of(OAuth2Provider::Kind::Microsoft).tokenUrl.toString();
    case ConnectionSettings::Login::Google:
        return OAuth2Providers::of(OAuth2Provider::Kind::Google).tokenUrl.toString();
    case ConnectionSettings::Login::OtherOAuth2:
        // As the token request will name it: QUrl's form, the host lower-cased.
        return QUrl(settings.tokenUrl.trimmed()).toString(QUrl::FullyEncoded);
    case ConnectionSettings::Login::Password:
        break;
    }
    return QString();
}

QString Credentials::signInKey(const QString& key, const ConnectionSettings& settings)
{
    const QString address = tokenAddress(settings);
    if (key.isEmpty() || address.isEmpty()) {
        return QString();
    }
    // A URL holds no space, so the two parts cannot be confused.
    return key + u' ' + address;
}

void Credentials::findSecret(Keyring& keyring, const QString& key, std::function<void(SecretBytes)> found)
{
    QPointer<Credentials> self(this);
    keyring.read(key, [self, found](Keyring::Answer answer, SecretBytes secret) {
        if (self.isNull()) {
            return;
        }
        found(answer == Keyring::Answer::Done ? std::move(secret) : SecretBytes());
    });
}

void Credentials::setClientSecret(const QString& key, SecretBytes secret)
{
    const QString entry = signInKeyFor(key);
    if (entry.isEmpty() || secret.isEmpty()) {
        return;
    }
    m_clientSecretKeyring->store(entry, secret, [](Keyring::Answer) {
        // A keyring that failed leaves the secret for this run.
    });
    m_clientSecrets[entry] = std::move(secret);
}

void Credentials::findClientSecret(const QString& key, FoundSecret found)
{
    const QString entry = signInKeyFor(key);
    if (entry.isEmpty() || m_clientSecrets.count(entry) != 0) {
        QTimer::singleShot(0, this, [found, bolFound = !entry.isEmpty()] { found(bolFound); });
        return;
    }
    QPointer<Credentials> self(this);
    findSecret(*m_clientSecretKeyring, entry, [self, entry, found](SecretBytes secret) {
        const bool bolFound = !secret.isEmpty();
        if (bolFound && self->m_clientSecrets.count(entry) == 0) {
            self->m_clientSecrets[entry] = std::move(secret);
        }
        found(bolFound);
    });
}

void Credentials::forgetClientSecret(const QString& key, const QString& entry)
{
    const auto ignore = [](Keyring::Answer) {};
    m_clientSecrets.erase(entry);
    m_clientSecretKeyring->remove(entry, ignore);
    // Kept under the login's key alone before sign-ins were bound to their token address: never
    // read any more, and gone with the sign-in it may have been.
    m_clientSecretKeyring->remove(key, ignore);
}

void Credentials::holdTokens(const QString& key, SecretBytes accessToken, const QDateTime& expiry,
                             SecretBytes refreshToken)
{
    const QString entry = signInKeyFor(key);
    if (entry.isEmpty()) {
        return;
    }
    HeldToken& held = m_tokens[entry];
    held.accessToken = std::move(accessToken);
    held.expiry = expiry;
    if (!refreshToken.isEmpty()) {
        m_tokenKeyring->store(entry, refreshToken, [](Keyring::Answer) {
            // A keyring that failed leaves the token for this run; the next run signs in again.
        });
        held.refreshToken = std::move(refreshToken);
    }
}

bool Credentials::hasFreshAccessToken(const QString& key) const
{
    const auto held = m_tokens.find(signInKeyFor(key));
    return held != m_tokens.end() && !held->second.accessToken.isEmpty() && held->second.expiry.isValid()
        && QDateTime::currentDateTimeUtc().secsTo(held->second.expiry) >= kMinimumTokenSeconds;
}

SecretBytes Credentials::accessTokenFor(const QString& key) const
{
    SecretBytes copy;
    const auto held = m_tokens.find(signInKeyFor(key));
    if (held != m_tokens.end()) {
        copy.append(held->second.accessToken);
    }
    return copy;
}

void Credentials::dropAccessToken(const QString& key)
{
    const auto held = m_tokens.find(signInKeyFor(key));
    if (held != m_tokens.end()) {
        held->second.accessToken.clear();
        held->second.expiry = QDateTime();
    }
}

SecretBytes Credentials::refreshTokenFor(const QString& key) const
{
    SecretBytes copy;
    const auto held = m_tokens.find(signInKeyFor(key));
    if (held != m_tokens.end()) {
        copy.append(held->second.refreshToken);
    }
    return copy;
}

bool Credentials::hasRefreshToken(const QString& key) const
{
    const auto held = m_tokens.find(signInKeyFor(key));
    return held != m_tokens.end() && !held->second.refreshToken.isEmpty();
}

void Credentials::findRefreshToken(const QString& key, FoundSecret found)
{
    const QString entry = signInKeyFor(key);
    if (entry.isEmpty() || hasRefreshToken(key)) {
        QTimer::singleShot(0, this, [found, bolFound = !entry.isEmpty()] { found(bolFound); });
        return;
    }
    QPointer<Credentials> self(this);
    const int signOuts = m_signOuts[entry];
    findSecret(*m_tokenKeyring, entry, [self, entry, found, signOuts](SecretBytes token) {
        const bool bolFound = !token.isEmpty() && self->m_signOuts[entry] == signOuts;
        if (bolFound && self->m_tokens[entry].refreshToken.isEmpty()) {
            self->m_tokens[entry].refreshToken = std::move(token);
        }
        found(bolFound);
    });
}

void Credentials::dropRefreshToken(const QString& key)
{
    signOut(key);
}

void Credentials::signOut(const QString& key)
{
    const QString entry = signInKeyFor(key);
    if (entry.isEmpty()) {
        return;
    }
    forgetTokens(key, entry);
}

void Credentials::forgetTokens(const QString& key, const QString& entry)
{
    const auto ignore = [](Keyring::Answer) {};
    m_tokens.erase(entry);
    ++m_signOuts[entry];
    m_tokenKeyring->remove(entry, ignore);
    // A refresh token stored under the login's key alone, before sign-ins were bound to their token
    // address, is of unknown origin: never read, and gone with the sign-in.
    m_tokenKeyring->remove(key, ignore);
}
