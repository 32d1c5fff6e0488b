// What a private mail server offers: which services on which ports of which address, whether its TLS
// services ask for a login, and which certificate they show.
#pragma once

#include "loopback_addresses.h"
#include "private_mta_certs.h"

#include <QString>

struct PrivateMtaOptions
{
    QString address = QString::fromLatin1(loopback::kPrivateMta);
    // A port of 0 leaves that service out.
    quint16 plainPort = 0; // SMTP in clear, with no login: mail for the test domain only
    quint16 startTlsPort = 0; // submission: STARTTLS before anything else
    quint16 implicitTlsPort = 0; // submission over TLS from the first byte
    // The TLS services ask for the test user's login, checked by Dovecot, and relay nothing without
    // it. Off, they take mail for the test domain only, as the plain service does.
    bool login = true;
    QString user = u"alice"_qs;
    // Set: Dovecot also takes OAuth2 bearer tokens (OAUTHBEARER and XOAUTH2), asking this
    // introspection address (RFC 7662, HTTPS, trusting `oauth2CaFile`) whether a token is live and
    // whose it is.
    QString oauth2IntrospectionUrl;
    QString oauth2CaFile;
    // The login mechanisms the implicit-TLS service offers (Postfix's smtpd_sasl_mechanism_filter);
    // empty: all of Dovecot's.
    QString implicitTlsMechanisms;
    // A HELO or EHLO name that is neither fully qualified nor an address literal gets 504 at once,
    // on every service.
    bool rejectBareHelo = false;
    qint64 messageSizeLimit = 10240000;
    // Empty: a throwaway CA and server certificate are made in the test folder.
    PrivateMtaCertificates certificates;
};
