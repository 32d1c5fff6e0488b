// What a check of a server found, as a value and as text a person can read and copy: for each port
// the addresses tried and which answered, the greeting, EHLO's capabilities before and after TLS,
// the TLS session and the server's certificates, and at the end what a send would need. Nothing in
// it is secret: the check never logs in.
#pragma once

#include "smtp/SmtpCapabilities.h"
#include "smtp/TlsFilter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

struct PortReport
{
    enum class Ending {
        Completed,    // the dialogue ran to QUIT
        NoAddress,    // the name has no address
        NotConnected, // no address took the connection
        TimedOut,     // the server went silent
        Refused,      // the server answered a step with a refusal
        TlsFailed,    // the handshake or the certificate's check failed
        Closed,       // the server closed the connection
        Malformed,    // the server's reply was no SMTP reply
        Stopped,      // the check was stopped before it ended
    };

    quint16 port = 0;
    bool implicitTls = false; // TLS from the first byte (465)
    QStringList addressesTried;
    QString answeredBy; // the address that took the connection; empty when none did
    Ending ending = Ending::Stopped;
    QString problem; // why the dialogue ended early, in words

    QString greeting;          // the opening reply's text, its code included
    bool ehloAnswered = false; // the last EHLO was answered with 250
    QStringList ehloInClear;   // EHLO's lines before any TLS (none on an implicit TLS port)
    QStringList ehloUnderTls;
    SmtpCapabilities inClear;
    SmtpCapabilities underTls;
    bool startTlsOffered = false;

    bool tlsTried = false;
    bool tlsOpen = false;
    QString tlsVersion;
    QString tlsCipher;
    QList<TlsFilter::PeerCertificate> chain; // the server's own certificate first
    bool nameMatches = false;
    bool chainTrusted = false;
    QString certificateProblem; // the check's reason when it failed

    bool greeted() const { return !greeting.isEmpty() && greeting.startsWith(u"220"); }
    // A send could go through here: the server greets, answers EHLO and, where TLS is offered or the
    // port speaks it, TLS opens with a certificate that passed.
    bool works() const;
    // The capabilities a send would go by: those under TLS where TLS ran.
    const SmtpCapabilities& capabilities() const { return tlsOpen ? underTls : inClear; }
};

struct ServerReport
{
    QString host;
    QDateTime checkedAt; // UTC, when the check began
    QList<PortReport> ports;

    // Every port found the name without an address.
    bool hostUnknown() const;
    // At least one port works.
    bool sendCouldWork() const;
    // What a send would need, one sentence each.
    QStringList advice() const;
    // The whole report, for reading and copying.
    QString text() const;
};
