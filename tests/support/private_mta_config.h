// The configuration of a private mail server as text: Postfix's main.cf and master.cf, its mailbox
// table, and Dovecot's configuration. PrivateMta writes them into its test folder.
#pragma once

#include "private_mta_options.h"

#include <QByteArray>
#include <QString>

// Where everything of one server lives, all under its test folder.
struct PrivateMtaPaths
{
    QString root;

    QString postfixConfig() const { return root + u"/postfix"_qs; }
    QString queue() const { return root + u"/queue"_qs; }
    QString data() const { return root + u"/data"_qs; }
    QString mail() const { return root + u"/mail"_qs; }
    QString maildir() const { return mail() + u"/Maildir"_qs; }
    QString postfixLog() const { return root + u"/postfix.log"_qs; }
    QString dovecot() const { return root + u"/dovecot"_qs; }
    QString dovecotConfig() const { return dovecot() + u"/dovecot.conf"_qs; }
    QString passdb() const { return dovecot() + u"/passwd"_qs; }
    QString oauth2Config() const { return dovecot() + u"/oauth2.conf.ext"_qs; }
    // A copy of the authorization server's CA that Dovecot's auth process may read.
    QString oauth2Ca() const { return dovecot() + u"/oauth2-ca.crt"_qs; }
    QString dovecotLog() const { return root + u"/dovecot.log"_qs; }
    QString authSocket() const { return queue() + u"/private/auth"_qs; }
    QString login() const { return root + u"/login"_qs; }
    QString passwordFile() const { return login() + u"/password"_qs; }
    QString certificates() const { return root + u"/certs"_qs; }
};

namespace privateMtaConfig {

inline constexpr const char* kDomain = "example.test";

// Debian's main.cf defaults with this server's settings after them (the last setting wins).
// Mailboxes belong to `mailUid`:`mailGid`.
QByteArray postfixMain(const QByteArray& debianDefaults, const PrivateMtaPaths& paths,
                       const PrivateMtaOptions& options, uint mailUid, uint mailGid);
QByteArray postfixMaster(const PrivateMtaOptions& options);
QByteArray mailboxTable();
QByteArray dovecot(const PrivateMtaPaths& paths, const PrivateMtaOptions& options);
// Dovecot's oauth2 passdb: the introspection address and how to read its answer.
QByteArray dovecotOAuth2(const PrivateMtaPaths& paths, const PrivateMtaOptions& options);

} // namespace privateMtaConfig
