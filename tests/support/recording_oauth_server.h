// The tests' authorization server in the form that remembers every secret it saw or issued
// (tests/support/oauth_server_recording.py): the codes, PKCE verifiers, access and refresh tokens and
// client secrets, for a test to look for where none may appear. It runs as its own process, serving
// HTTPS with the good certificate of the tests' CA; stopped when the object goes.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <memory>

class TestCa;

class RecordingOAuthServer
{
public:
    // nullptr when it cannot run here; `why` then says what is missing.
    static std::unique_ptr<RecordingOAuthServer> start(const QString& address, quint16 port, const TestCa& ca,
                                                       const QString& clientId, QString* why);
    ~RecordingOAuthServer();

    // "https://address:port<path>": /authorize, /token, /introspect, /revoke.
    QUrl url(const QString& path) const;

    // Every secret the server has seen or issued so far; empty when it did not answer.
    QList<QByteArray> secrets() const;
    // Revokes an access or refresh token; false when the server did not take the request.
    bool revoke(const QByteArray& token) const;

private:
    RecordingOAuthServer(const TestCa& ca);

    const TestCa& m_ca;
    QString m_address;
    quint16 m_port = 0;
    QProcess m_process;
};
