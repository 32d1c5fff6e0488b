// How the compose window reaches its server beyond the server field: the protection, the login's
// user name and a CA file of one's own. The settings window edits them and they are remembered
// between runs; the password is not part of them and is never written with them.
#pragma once

#include "smtp/SendRequest.h"

#include <QString>

struct ConnectionSettings
{
    SendRequest::Security security = SendRequest::Security::Automatic;
    // Empty: no login.
    QString user;
    // A PEM file of certificates to trust besides the system's; empty for none.
    QString caFile;
    // Whether the password goes to the system keyring.
    bool rememberPassword = false;

    bool operator==(const ConnectionSettings&) const = default;
};
