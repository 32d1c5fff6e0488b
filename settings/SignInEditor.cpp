#include "settings/SignInEditor.h"

#include "settings/Credentials.h"

#include <QUrl>

#include <memory>
#include <utility>

namespace {

// Whether a token got for one set of settings may be used with the other: the same provider, and
// for another provider the same token address, which is where the token is sent to be renewed.
bool sameIssuer(const ConnectionSettings& a, const ConnectionSettings& b)
{
    return a.login == b.login
        && (a.login != ConnectionSettings::Login::OtherOAuth2 || a.tokenUrl == b.tokenUrl);
}

} // namespace

SignInEditor::SignInEditor(QObject* parent)
    : QObject(parent)
{
    // Long enough to span the pause between two keys, short enough to seem at once after the last.
    m_lineTimer.setSingleShot(true);
    m_lineTimer.setInterval(400);
    connect(&m_lineTimer, &QTimer::timeout, this, [this] { showLine(); });
    connect(&m_signIn, &OAuth2SignIn::signedIn, this, &SignInEditor::onSignedIn);
    connect(&m_signIn, &OAuth2SignIn::failed, this,
            [this](OAuth2SignIn::Failure, const QString& words) { onFailed(words); });
}

void SignInEditor::open(Credentials& credentials, const QString& serverText, ShownSettings shown)
{
    m_credentials = &credentials;
    m_serverText = serverText;
    m_shown = std::move(shown);
    m_open = true;
    // What the keyring said in an earlier opening may no longer hold.
    m_lineAsked.clear();
    ++m_lineAsk;
}

void SignInEditor::close()
{
    m_open = false;
    m_pendingSignIn.reset();
    m_signIn.cancel();
    // A closed window has no line to show: no lookup for it goes out afterwards.
    m_lineTimer.stop();
}

QString SignInEditor::keyOf(const ConnectionSettings& settings) const
{
    return Credentials::keyFor(settings.user, m_serverText);
}

QString SignInEditor::question() const
{
    const ConnectionSettings shown = m_shown();
    return QString::number(int(shown.login)) + u' ' + keyOf(shown);
}

void SignInEditor::tell(SignInLine::Kind kind, const QString& name)
{
    emit lineChanged(SignInLine{kind, name});
}

// --- Problems --------------------------------------------------------------------------------------

SignInEditor::Problem SignInEditor::problem(const ConnectionSettings& settings)
{
    if (!settings.usesOAuth2()) {
        return Problem::None;
    }
    if (settings.security == SendRequest::Security::None) {
        return Problem::NeedsEncryption;
    }
    if (settings.user.isEmpty()) {
        return Problem::NeedsUser;
    }
    if (settings.clientId.isEmpty()) {
        return Problem::NeedsClientId;
    }
    if (settings.login == ConnectionSettings::Login::OtherOAuth2
        && (QUrl(settings.authorizationUrl).scheme() != u"https"_qs
            || QUrl(settings.tokenUrl).scheme() != u"https"_qs || settings.scope.isEmpty())) {
        return Problem::NeedsAddresses;
    }
    return Problem::None;
}

// --- The line --------------------------------------------------------------------------------------

void SignInEditor::showLine(Lookup lookup)
{
    m_lineTimer.stop();
    if (m_credentials.isNull()) {
        tell(SignInLine::Kind::Blank);
        return;
    }
    const ConnectionSettings shown = m_shown();
    if (!shown.usesOAuth2()) {
        tell(SignInLine::Kind::Blank);
        return;
    }
    if (m_signIn.isRunning()) {
        tell(SignInLine::Kind::Waiting, Credentials::providerName(shown));
        return;
    }
    const QString user = shown.user;
    const QString key = keyOf(shown);
    if (key.isEmpty()) {
        tell(SignInLine::Kind::NotSignedIn);
        return;
    }
    if (!sameIssuer(shown, m_credentials->settings())) {
        // What is held or stored for the key is the saved provider's: only a sign-in made here for
        // the provider shown counts.
        const bool pending =
            m_pendingSignIn && m_pendingSignIn->key == key && sameIssuer(m_pendingSignIn->settings, shown);
        tell(pending ? SignInLine::Kind::SignedIn : SignInLine::Kind::NotSignedIn,
             pending ? user : QString());
        return;
    }
    // What this run holds needs no keyring.
    if (m_credentials->hasRefreshToken(key) || m_credentials->hasFreshAccessToken(key)) {
        tell(SignInLine::Kind::SignedIn, user);
        return;
    }
    tell(SignInLine::Kind::NotSignedIn);
    const QString asked = QString::number(int(shown.login)) + u' ' + key;
    if (asked == m_lineAsked) {
        // Asked already: its answer is on its way, or was that nothing is stored.
        return;
    }
    if (lookup == Lookup::WhenSettled) {
        m_lineTimer.start();
        return;
    }
    m_lineAsked = asked;
    const int ask = ++m_lineAsk;
    QPointer<SignInEditor> self(this);
    m_credentials->findRefreshToken(key, [self, ask, asked, user](bool found) {
        if (self.isNull() || !self->m_open || ask != self->m_lineAsk || self->question() != asked
            || self->m_signIn.isRunning()) {
            return;
        }
        self->tell(found ? SignInLine::Kind::SignedIn : SignInLine::Kind::NotSignedIn,
                   found ? user : QString());
    });
}

// --- Sign in, sign out, save -----------------------------------------------------------------------

void SignInEditor::loginWayChanged()
{
    m_signIn.cancel();
}

SignInEditor::Problem SignInEditor::startSignIn(SecretBytes typedClientSecret)
{
    if (m_credentials.isNull() || m_signIn.isRunning()) {
        return Problem::None;
    }
    const ConnectionSettings settings = m_shown();
    const QString key = keyOf(settings);
    Problem found = problem(settings);
    if (found == Problem::None && key.isEmpty()) {
        found = Problem::NeedsServer;
    }
    if (found != Problem::None) {
        return found;
    }
    m_signInKey = key;
    m_signInSettings = settings;
    m_signIn.setExtraCaCertificates(Credentials::tokenCaCertificates(settings));
    // The answer is a copyable function: the typed secret waits for it in one shared place, wiped
    // with the last holder.
    auto typed = std::make_shared<SecretBytes>(std::move(typedClientSecret));
    QPointer<SignInEditor> self(this);
    m_credentials->findClientSecret(key, [self, settings, key, typed](bool) {
        if (self.isNull() || !self->m_open || self->m_credentials.isNull() || self->m_signInKey != key) {
            return;
        }
        OAuth2SignIn::Client client = self->m_credentials->oauth2Client(settings, key);
        if (!typed->isEmpty()) {
            client.clientSecret = std::move(*typed);
        }
        self->m_signIn.signIn(std::move(client));
        self->showLine();
    });
    return Problem::None;
}

void SignInEditor::onSignedIn()
{
    if (m_credentials) {
        const QDateTime expiry = m_signIn.expiry();
        if (sameIssuer(m_signInSettings, m_credentials->settings())) {
            m_credentials->holdTokens(m_signInKey, m_signIn.takeAccessToken(), expiry,
                                      m_signIn.takeRefreshToken());
        } else {
            m_pendingSignIn = PendingSignIn{m_signInKey, m_signInSettings, m_signIn.takeAccessToken(), expiry,
                                            m_signIn.takeRefreshToken()};
        }
    }
    showLine();
}

void SignInEditor::onFailed(const QString& words)
{
    showLine();
    emit signInFailed(words);
}

void SignInEditor::signOut()
{
    if (m_credentials.isNull()) {
        return;
    }
    m_signIn.cancel();
    m_pendingSignIn.reset();
    // With another provider shown than saved, the stored sign-in is the saved provider's, not the
    // one the line speaks of: it stays.
    const ConnectionSettings shown = m_shown();
    if (sameIssuer(shown, m_credentials->settings())) {
        m_credentials->signOut(keyOf(shown));
    }
    // Whatever a lookup still on its way says, nothing is stored now.
    m_lineAsked = question();
    ++m_lineAsk;
    showLine();
}

void SignInEditor::save(const ConnectionSettings& settings, SecretBytes typedPassword,
                        SecretBytes typedClientSecret)
{
    if (m_credentials.isNull()) {
        return;
    }
    const QString key = keyOf(settings);
    const bool clearLogin = settings.security == SendRequest::Security::None && !settings.user.isEmpty();
    if (settings.usesOAuth2()) {
        // A password typed before the way of logging in changed has no login to go with.
        typedPassword.clear();
    } else {
        typedClientSecret.clear();
    }
    m_credentials->save(settings, std::move(typedPassword), m_serverText, clearLogin ? key : QString());
    if (settings.usesOAuth2()) {
        m_credentials->setClientSecret(key, std::move(typedClientSecret));
    }
    // After the save, which removed the other provider's sign-in, the one made here takes its place.
    if (m_pendingSignIn && m_pendingSignIn->key == key && sameIssuer(m_pendingSignIn->settings, settings)) {
        m_credentials->holdTokens(m_pendingSignIn->key, std::move(m_pendingSignIn->accessToken),
                                  m_pendingSignIn->expiry, std::move(m_pendingSignIn->refreshToken));
    }
    m_pendingSignIn.reset();
}
