#include "support/oauth_lab.h"

#include "support/loopback_addresses.h"
#include "support/test_ca.h"

namespace {

constexpr quint16 kOAuthPort = 8443;

} // namespace

std::unique_ptr<OAuthLab> OAuthLab::start(const char* oauthAddress, const char* smtpAddress, const QString& user,
                                          QString* why)
{
    auto lab = std::make_unique<OAuthLab>();
    lab->user = user;
    lab->ca = TestCa::shared(why);
    if (lab->ca == nullptr) {
        return nullptr;
    }
    lab->ca->trustInThisProcess();
    lab->oauth = OAuthServerProcess::start(QString::fromLatin1(oauthAddress), kOAuthPort, *lab->ca, why);
    if (!lab->oauth) {
        return nullptr;
    }
    SmtpServerProcess::Options options = tlsOptions(*lab->ca, SmtpServerProcess::Options::Tls::StartTls);
    options.user = user;
    options.password = u"unused"_qs;
    options.passwordIsToken = true;
    options.introspectionUrl = lab->oauth->url(u"/introspect"_qs).toString();
    options.introspectionCa = lab->ca->caFile();
    lab->smtp = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, QString::fromLatin1(smtpAddress),
                                         loopback::kPort, options, why);
    if (!lab->smtp) {
        return nullptr;
    }
    return lab;
}

ConnectionSettings OAuthLab::settings() const
{
    ConnectionSettings settings;
    settings.security = SendRequest::Security::StartTls;
    settings.user = user;
    settings.caFile = ca->caFile();
    settings.login = ConnectionSettings::Login::OtherOAuth2;
    settings.clientId = QString::fromLatin1(OAuthServerProcess::kClientId);
    settings.authorizationUrl = oauth->url(u"/authorize"_qs).toString();
    settings.tokenUrl = oauth->url(u"/token"_qs).toString();
    settings.scope = u"mail"_qs;
    return settings;
}
