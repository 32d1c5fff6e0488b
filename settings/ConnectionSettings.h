// How the compose window reaches its server beyond the server field: the protection, the login's
// user name and a CA file of one's own. The settings window edits them and they are remembered
// between runs; the password is not part of them and is never written with them, and neither is an
// OAuth2 token or client secret.
#pragma once

#include "smtp/SendRequest.h"

#include <QString>

struct ConnectionSettings
{
    // How the login proves who it is: a password, or a token from an OAuth2 provider's sign-in.
    enum class Login {
        Password,
        Microsoft,
        Google,
        OtherOAuth2,
    };

    SendRequest::Security security = SendRequest::Security::Automatic;
    // Empty: no login.
    QString user;
    // A PEM file of certificates to trust besides the system's; empty for none.
    QString caFile;
    // Whether the password goes to the system keyring.
    bool rememberPassword = false;

    Login login = Login::Password;
    // The OAuth2 client registered by the person or their organisation.
    QString clientId;
    // For OtherOAuth2 only: the provider's addresses and the scope that lets a token send mail. The
    // known providers' come from their row in the provider table.
    QString authorizationUrl;
    QString tokenUrl;
    QString scope;

    bool usesOAuth2() const { return login != Login::Password; }

    bool operator==(const ConnectionSettings&) const = default;
};
