// A sign-in lab for one user: the tests' CA trusted in this process, the tests' authorization server
// (oauthlib over HTTPS) and aiosmtpd offering STARTTLS and taking a login only with a token that
// server calls active. Both stop when the lab goes.
#pragma once

#include "settings/ConnectionSettings.h"
#include "support/oauth_server.h"
#include "support/smtp_servers.h"

#include <memory>

class TestCa;

struct OAuthLab
{
    // The authorization server on oauthAddress:8443, the SMTP server on smtpAddress:kPort (both from
    // loopback_addresses.h). nullptr when it cannot run here; `why` then says what is missing.
    static std::unique_ptr<OAuthLab> start(const char* oauthAddress, const char* smtpAddress, const QString& user,
                                           QString* why);

    // "Other OAuth2 provider" at this lab's authorization server, over STARTTLS with the tests' CA.
    ConnectionSettings settings() const;

    const TestCa* ca = nullptr;
    QString user;
    std::unique_ptr<OAuthServerProcess> oauth;
    std::unique_ptr<SmtpServerProcess> smtp;
};
