// What the settings window's OAuth2 rows do with the sign-ins, while the window is open: the sign-in
// that "Sign in" runs, the tokens of one made for a provider the saved settings do not name yet
// (held here until Save, so that Cancel leaves the saved provider's sign-in as it was and no token
// ever reaches a provider that did not issue it), what "Sign out" removes, and whether the line
// under the rows may say "Signed in". A QObject with no widget and no box: the window reads its
// fields into it, shows the line it says, and shows its failures, which come as words, in its box.
//
// It never puts a token or a client secret in a text: the line names the user or the provider, and
// a failure's words are the sign-in's own, which never hold a secret.
#pragma once

#include "common/SecretBytes.h"
#include "settings/ConnectionSettings.h"
#include "signin/OAuth2SignIn.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class Credentials;

// What the signed-in line says; the window words it.
struct SignInLine
{
    enum class Kind {
        Blank,    // a password login: the line has nothing to say
        Waiting,  // the browser sign-in runs; `name` is the provider's
        SignedIn, // `name` is the user
        NotSignedIn,
    };
    Kind kind = Kind::Blank;
    QString name;

    bool operator==(const SignInLine&) const = default;
};

class SignInEditor : public QObject
{
    Q_OBJECT

public:
    // The settings as the window shows them now, without any secret. Asked again whenever a line
    // is due, so that a late answer is judged against what is shown then.
    using ShownSettings = std::function<ConnectionSettings()>;

    // Why a sign-in cannot start, or the settings cannot be saved.
    enum class Problem {
        None,
        NeedsEncryption, // OAuth2 with the protection None: a token never travels in clear
        NeedsUser,       // no user name
        NeedsClientId,   // no client ID
        NeedsAddresses,  // Other without its https:// addresses or its scope
        NeedsServer,     // no server in the compose window: a sign-in belongs to a user on a server
    };

    // Whether the line is worked out at once or once the user name has stopped changing for a
    // moment (a Secret Service call per key typed would be one per character).
    enum class Lookup { Now, WhenSettled };

    explicit SignInEditor(QObject* parent = nullptr);

    // An opening of the window: the credentials it saves to, the compose window's server as typed
    // (the login's key is the user on it) and where the settings shown are read.
    void open(Credentials& credentials, const QString& serverText, ShownSettings shown);
    // The window closes: the sign-in stops, a sign-in held for Save goes, and no line is due.
    void close();

    // The sign-in that "Sign in" runs (tests set its browser).
    OAuth2SignIn& signIn() { return m_signIn; }

    // What keeps these settings from being saved; None where nothing does.
    static Problem problem(const ConnectionSettings& settings);

    // Works out the line for the settings shown and tells it with lineChanged(), asking the keyring
    // if need be.
    void showLine(Lookup lookup = Lookup::Now);
    // The way of logging in changed: a sign-in under way was for the one before, and stops.
    void loginWayChanged();
    // "Sign in" for the settings shown. A client secret typed now is used for this sign-in,
    // otherwise the one the keyring keeps. What keeps it from starting comes back; None otherwise.
    Problem startSignIn(SecretBytes typedClientSecret);
    // "Sign out": the sign-in under way or held for Save goes, and what is stored for the login
    // where it is the saved provider's.
    void signOut();
    // Save: the settings, with the password typed for a password login or the client secret typed
    // for OAuth2, go to the credentials, and a sign-in held for these settings takes the place of
    // the saved provider's. The secret the settings have no use for is wiped.
    void save(const ConnectionSettings& settings, SecretBytes typedPassword, SecretBytes typedClientSecret);

signals:
    void lineChanged(const SignInLine& line);
    // The sign-in failed; `words` say what went wrong and what to do.
    void signInFailed(const QString& words);

private:
    void onSignedIn();
    void onFailed(const QString& words);
    void tell(SignInLine::Kind kind, const QString& name = QString());
    QString keyOf(const ConnectionSettings& settings) const;
    // The way of logging in and the login's key, as the keyring was or would be asked about them.
    QString question() const;

    QPointer<Credentials> m_credentials;
    QString m_serverText;
    ShownSettings m_shown;
    bool m_open = false;

    // The sign-in started with "Sign in", for the key and settings it was started for.
    OAuth2SignIn m_signIn;
    QString m_signInKey;
    ConnectionSettings m_signInSettings;
    struct PendingSignIn
    {
        QString key;
        ConnectionSettings settings;
        SecretBytes accessToken;
        QDateTime expiry;
        SecretBytes refreshToken;
    };
    std::optional<PendingSignIn> m_pendingSignIn;

    // The keyring is asked about the line once the user name settles; what it was asked last, and
    // the number of that ask: an answer to any other is late and changes nothing.
    QTimer m_lineTimer;
    QString m_lineAsked;
    int m_lineAsk = 0;
};
