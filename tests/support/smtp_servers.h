// Real SMTP servers for the tests, each a process of its own listening on a port of a loopback
// address from loopback_addresses.h: Python's aiosmtpd (through tests/support/smtp_sink.py) and
// Postfix's smtp-sink. Both save what they receive into a fresh folder; the process is stopped
// when the object goes. aiosmtpd can also require STARTTLS, speak TLS from the first byte, require a
// login, offer SMTPUTF8 and refuse chosen recipients.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class TestCa;

class SmtpServerProcess
{
public:
    enum class Kind { Aiosmtpd, SmtpSink };

    // How the aiosmtpd kind serves; smtp-sink takes only the default.
    struct Options
    {
        enum class Tls {
            None,     // in clear
            StartTls, // STARTTLS offered, and required before any other command but EHLO and QUIT
            Implicit, // TLS from the first byte, as on port 465
        };
        Tls tls = Tls::None;
        QString certificateFile; // PEM, for both TLS modes
        QString keyFile;
        // A user and password make AUTH required. The password goes to the server in a file only
        // its owner can read, never on its command line. In clear aiosmtpd offers no AUTH at all.
        QString user;
        QString password;
        // The password is an OAuth2 access token, taken only with OAUTHBEARER and XOAUTH2; a wrong one
        // is refused with the JSON status in a 334, as providers do.
        bool passwordIsToken = false;
        // With passwordIsToken: the token is checked at this introspection address instead (a token
        // the tests' authorization server says is active for the user), trusting introspectionCa.
        QString introspectionUrl;
        QString introspectionCa;
        // Login mechanisms not to offer ("PLAIN" leaves LOGIN alone).
        QStringList excludedMechanisms;
        // SMTPUTF8 offered (RFC 6531): addresses beyond ASCII are taken.
        bool smtpUtf8 = false;
        // RCPT TO for these addresses is answered with a 550.
        QStringList refusedRecipients;
    };

    // nullptr when the server cannot run here; `why` then says what is missing.
    static std::unique_ptr<SmtpServerProcess> start(Kind kind, const QString& address, quint16 port,
                                                    QString* why);
    static std::unique_ptr<SmtpServerProcess> start(Kind kind, const QString& address, quint16 port,
                                                    const Options& options, QString* why);
    // Why this kind cannot run here (its program or module is missing); empty when it can.
    static QString unavailable(Kind kind);
    ~SmtpServerProcess();

    // Waits until the server has saved `count` messages; false when the time runs out.
    bool waitForMessages(int count, int timeoutMs = 30000) const;
    // How many messages the server has saved so far.
    int savedCount() const;
    // The Nth saved message (from 1): its envelope and decoded headers, and its decoded body.
    // aiosmtpd adds "tls" (the TLS version that carried it, or null), "login" (the user, or null)
    // and "mail_options" (the parameters of MAIL FROM).
    QJsonObject info(int n) const;
    QByteArray body(int n) const;
    // aiosmtpd only: the Nth message's bytes after DATA exactly as received (dots undone); empty for
    // smtp-sink.
    QByteArray raw(int n) const;

    static QString name(Kind kind);

private:
    SmtpServerProcess(Kind kind, const QString& address, quint16 port);
    bool waitUntilListening(int timeoutMs);
    QStringList aiosmtpdArguments(const Options& options, QString* why) const;
    QString loginFile() const;
    QString decoded(int n) const; // base path of N.json and N.body

    Kind m_kind;
    QString m_address;
    quint16 m_port;
    QTemporaryDir m_folder;
    QProcess m_process;
};

// Options for aiosmtpd serving TLS in `mode` with the good certificate of the tests' CA.
SmtpServerProcess::Options tlsOptions(const TestCa& ca, SmtpServerProcess::Options::Tls mode);

// aiosmtpd with implicit TLS (the tests' CA) and one login, on `address` at loopback::kPort; `adjust`
// may change the options first (another TLS mode, mechanisms left out, a token for the password).
// When it cannot run here, `skip` says why and the test skips; when it should have started and did
// not, `why` says so and the test fails.
struct LoginServer
{
    std::unique_ptr<SmtpServerProcess> server;
    const TestCa* ca = nullptr;
    QString skip;
    QString why;
};
LoginServer startLoginServer(const char* address, const QString& user, const QString& password,
                             const std::function<void(SmtpServerProcess::Options&)>& adjust = {});
