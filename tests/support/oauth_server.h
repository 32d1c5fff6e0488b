// The tests' OAuth2 authorization server (tests/support/oauth_server.py, on Debian's oauthlib) as a
// process of its own, serving HTTPS with the good certificate of the tests' CA on an address from
// loopback_addresses.h; stopped when the object goes.
#pragma once

#include <QProcess>
#include <QString>
#include <QUrl>

#include <memory>

class TestCa;

class OAuthServerProcess
{
public:
    static constexpr const char* kClientId = "quillpost-test";

    // nullptr when it cannot run here; `why` then says what is missing.
    static std::unique_ptr<OAuthServerProcess> start(const QString& address, quint16 port, const TestCa& ca,
                                                     QString* why);
    ~OAuthServerProcess();

    // "https://address:port<path>": /authorize, /token, /introspect, /revoke.
    QUrl url(const QString& path) const;

private:
    OAuthServerProcess() = default;

    QString m_address;
    quint16 m_port = 0;
    QProcess m_process;
};

class SecretBytes;

// Signs `user` in at the server with the program's own sign-in, a scripted browser following the
// address the sign-in would open; the access token, or empty when the sign-in did not finish.
SecretBytes signInThroughBrowser(const OAuthServerProcess& server, const TestCa& ca, const QString& user);
