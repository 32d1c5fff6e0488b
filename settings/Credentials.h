// The one owner of how a send logs in: the connection settings (read and written only here), the
// passwords held for this run, the desktop's keyring, and the logins agreed to go out unencrypted.
// Everything is keyed by one rule, "<user>@<host>:<port>": a password or an agreement belongs to one
// user on one server and never goes to another.
//
// It learns whether a password was right from the send (accepted, refused), never by guessing.
//
// For an OAuth2 login it keeps the tokens under that key and the token address that issued them (see
// signInKey): the refresh token in the keyring (under a service of its own, see Keyring.h) and for
// the run, the access token only in memory with its expiry; and the client secret, where the
// provider issued one, in the keyring too. With no keyring both last until Quillpost closes. A
// refresh token or client secret goes only to the token server it belongs to: one kept for another
// token address, or stored before sign-ins named theirs, is never found. A password and a token
// never meet: saving another way of logging in removes the other's stored secrets.
#pragma once

#include "common/SecretBytes.h"
#include "settings/ConnectionSettings.h"
#include "settings/Keyring.h"
#include "signin/OAuth2Providers.h"
#include "signin/OAuth2SignIn.h"
#include "smtp/ServerAddress.h"

#include <QDateTime>
#include <QObject>
#include <QSslCertificate>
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
    // Whether a secret was found (held for the run now) or not.
    using FoundSecret = std::function<void(bool)>;

    // An access token is used only with at least this much time left; otherwise it is renewed first,
    // so it cannot expire between the check and the server's.
    static constexpr qint64 kMinimumTokenSeconds = 60;

    explicit Credentials(QObject* parent = nullptr);
    // With a keyring of the caller's (a test's, kept in memory) for passwords; null means the
    // desktop's. Tokens and client secrets stay in the desktop's.
    explicit Credentials(std::unique_ptr<Keyring> keyring, QObject* parent = nullptr);
    // Makes the keyring for one kind of entry: Keyring::kService, kRefreshTokenService or
    // kClientSecretService.
    using KeyringMaker = std::function<std::unique_ptr<Keyring>(const QString& service)>;
    // With keyrings of the caller's for every kind of entry (a test's, kept in memory).
    explicit Credentials(const KeyringMaker& makeKeyring, QObject* parent = nullptr);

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
    // The same for a known provider's token sent to a host that is not one of its mail servers;
    // `pair` names the provider and the login.
    bool tokenHostAgreed(const QString& pair) const;
    void agreeToTokenHost(const QString& pair);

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

    // --- OAuth2 -----------------------------------------------------------------------------------

    // Who signs in where for these settings: the provider's row (or the addresses typed for Other),
    // the client ID, the user as the hint, and a copy of the client secret held for the key.
    OAuth2SignIn::Client oauth2Client(const ConnectionSettings& settings, const QString& key) const;
    // The certificates a token request may trust besides the system's: the CA file's, for Other only
    // (a provider of one's own); a known provider's token address is checked against the system's
    // CAs alone, so a CA trusted for one's own mail server never vouches for it.
    static QList<QSslCertificate> tokenCaCertificates(const ConnectionSettings& settings);
    // The provider row the settings sign in with: Other for a provider of one's own (and for a
    // password login, which has none).
    static OAuth2Provider::Kind providerKind(const ConnectionSettings& settings);
    // The provider's name as "Sign in to <name>" says it; for Other, the host of its address.
    static QString providerName(const ConnectionSettings& settings);
    // Where the settings' tokens are fetched and renewed: the provider's token address, or the one
    // typed for Other; empty for a password login.
    static QString tokenAddress(const ConnectionSettings& settings);
    // What a sign-in's secrets are kept under, held and in the keyring: the login's key and the token
    // address that issued them, "<user>@<host>:<port> <token address>"; empty where either is missing.
    // The OAuth2 calls below take the login's key and add the saved settings' token address.
    static QString signInKey(const QString& key, const ConnectionSettings& settings);

    // A typed client secret for the key: held for the run and kept in the keyring.
    void setClientSecret(const QString& key, SecretBytes secret);
    // Holds the keyring's client secret for the key, if it has one; answers once, later.
    void findClientSecret(const QString& key, FoundSecret found);

    // The tokens of a sign-in or a refresh: the access token held in memory, the refresh token held
    // and kept in the keyring. An empty refresh token keeps the one before.
    void holdTokens(const QString& key, SecretBytes accessToken, const QDateTime& expiry, SecretBytes refreshToken);
    // An access token with at least kMinimumTokenSeconds left.
    bool hasFreshAccessToken(const QString& key) const;
    // A copy of the access token held, for one send's request.
    SecretBytes accessTokenFor(const QString& key) const;
    // The server refused the access token: it is not offered again.
    void dropAccessToken(const QString& key);
    // A copy of the refresh token held; empty where none is.
    SecretBytes refreshTokenFor(const QString& key) const;
    bool hasRefreshToken(const QString& key) const;
    // Holds the keyring's refresh token for the key, if it has one; answers once, later.
    void findRefreshToken(const QString& key, FoundSecret found);
    // The provider refused the refresh token (invalid_grant): gone from the run and the keyring.
    void dropRefreshToken(const QString& key);
    // Sign out: every token of the key, held or stored, goes.
    void signOut(const QString& key);

private:
    struct HeldToken
    {
        SecretBytes accessToken;
        QDateTime expiry; // invalid: the provider named none, so it is renewed before each send
        SecretBytes refreshToken;
    };

    void writeSettings();
    void findSecret(Keyring& keyring, const QString& key, std::function<void(SecretBytes)> found);
    void removeOtherLogins(const ConnectionSettings& before, const ConnectionSettings& now, const QString& serverText);
    // The sign-in key of the saved settings.
    QString signInKeyFor(const QString& key) const { return signInKey(key, m_settings); }
    // Every token of the sign-in, held or stored; `key` is the login's key, whose entry from before
    // sign-ins were bound to their token address goes too.
    void forgetTokens(const QString& key, const QString& entry);
    void forgetClientSecret(const QString& key, const QString& entry);

    ConnectionSettings m_settings;
    Keyring* m_keyring = nullptr;
    Keyring* m_tokenKeyring = nullptr;
    Keyring* m_clientSecretKeyring = nullptr;
    // These three by sign-in key.
    std::map<QString, HeldToken> m_tokens;
    // How often each key was signed out: a keyring read begun before a sign-out answers with what
    // was stored before it, which must not come back.
    std::map<QString, int> m_signOuts;
    std::map<QString, SecretBytes> m_clientSecrets;
    std::map<QString, SecretBytes> m_passwords;
    // The key whose typed password goes to the keyring once accepted; empty: none.
    QString m_rememberOnAccept;
    QStringList m_clearLoginAgreed;
    QStringList m_tokenHostAgreed;
};
