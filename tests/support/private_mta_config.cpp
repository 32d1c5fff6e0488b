#include "private_mta_config.h"

namespace {

QByteArray line(const char* name, const QString& value)
{
    return QByteArray(name) + " = " + value.toUtf8() + '\n';
}

QByteArray line(const char* name, qint64 value)
{
    return line(name, QString::number(value));
}

// The smtpd service on one port of the fixture's address, with its own -o settings.
QByteArray smtpd(const PrivateMtaOptions& options, quint16 port, const char* name, const QByteArrayList& settings)
{
    QByteArray service = options.address.toLatin1() + ':' + QByteArray::number(port)
        + "  inet  n  -  n  -  -  smtpd\n  -o syslog_name=postfix/" + name + '\n';
    for (const QByteArray& setting : settings) {
        service += "  -o " + setting + '\n';
    }
    return service;
}

// STARTTLS or implicit TLS; with the login option nothing is relayed without one, and a login is
// never offered in clear. permit_mynetworks stays out: loopback would relay without a login.
QByteArrayList submissionSettings(const PrivateMtaOptions& options, bool implicitTls)
{
    QByteArrayList settings = {"smtpd_tls_security_level=encrypt"};
    if (implicitTls) {
        settings.append("smtpd_tls_wrappermode=yes");
        if (!options.implicitTlsMechanisms.isEmpty()) {
            settings.append("smtpd_sasl_mechanism_filter=" + options.implicitTlsMechanisms.toLatin1());
        }
    }
    if (options.login) {
        settings += {"smtpd_sasl_auth_enable=yes", "smtpd_tls_auth_only=yes",
                     "smtpd_relay_restrictions=permit_sasl_authenticated,reject"};
    }
    return settings;
}

} // namespace

namespace privateMtaConfig {

QByteArray postfixMain(const QByteArray& debianDefaults, const PrivateMtaPaths& paths,
                       const PrivateMtaOptions& options, uint mailUid, uint mailGid)
{
    QByteArray text = debianDefaults + "\n# A private test server: everything lives in its test folder.\n";
    text += line("myhostname", u"relay.test"_qs) + line("mydestination", QString())
        + line("inet_protocols", u"ipv4"_qs)
        // Each service names the fixture's own address in master.cf; Postfix checks this list
        // against the interfaces, where only 127.0.0.1 is configured.
        + line("inet_interfaces", u"loopback-only"_qs)
        + line("queue_directory", paths.queue()) + line("data_directory", paths.data())
        + line("maillog_file", paths.postfixLog()) + line("maillog_file_prefixes", paths.root)
        + line("alias_maps", QString()) + line("alias_database", QString())
        + line("local_recipient_maps", QString()) + line("local_transport", u"error:5.1.1 no local delivery"_qs);
    // Every accepted message ends in the one Maildir, whatever its domain: nothing leaves the machine.
    text += line("virtual_mailbox_domains", QString::fromLatin1(kDomain))
        + line("virtual_mailbox_base", paths.mail())
        + line("virtual_mailbox_maps", u"regexp:"_qs + paths.postfixConfig() + u"/mailboxes"_qs)
        + line("virtual_uid_maps", u"static:%1"_qs.arg(mailUid)) + line("virtual_gid_maps", u"static:%1"_qs.arg(mailGid))
        + line("virtual_minimum_uid", mailUid) + line("default_transport", u"virtual"_qs)
        + line("relay_transport", u"virtual"_qs);
    // A mailbox must hold the largest message with the headers that delivery adds.
    text += line("message_size_limit", options.messageSizeLimit)
        + line("mailbox_size_limit", 2 * options.messageSizeLimit)
        + line("virtual_mailbox_limit", 2 * options.messageSizeLimit);
    text += line("smtpd_helo_required", u"yes"_qs)
        + line("smtpd_relay_restrictions", u"reject_unauth_destination"_qs)
        + line("smtpd_tls_cert_file", options.certificates.certificate)
        + line("smtpd_tls_key_file", options.certificates.privateKey);
    if (options.rejectBareHelo) {
        // Without delay_reject the HELO itself gets the 504, not the first RCPT after it.
        text += line("smtpd_helo_restrictions", u"reject_non_fqdn_helo_hostname"_qs)
            + line("smtpd_delay_reject", u"no"_qs);
    }
    if (options.login) {
        text += line("smtpd_sasl_type", u"dovecot"_qs) + line("smtpd_sasl_path", u"private/auth"_qs);
    }
    return text;
}

QByteArray postfixMaster(const PrivateMtaOptions& options)
{
    QByteArray text = "# Chroot is off for every service: the test folder is not set up as a jail.\n";
    if (options.plainPort != 0) {
        text += smtpd(options, options.plainPort, "plain", {});
    }
    if (options.startTlsPort != 0) {
        text += smtpd(options, options.startTlsPort, "submission", submissionSettings(options, false));
    }
    if (options.implicitTlsPort != 0) {
        text += smtpd(options, options.implicitTlsPort, "submissions", submissionSettings(options, true));
    }
    text += "cleanup    unix  n  -  n  -     0  cleanup\n"
            "qmgr       unix  n  -  n  300   1  qmgr\n"
            "tlsmgr     unix  -  -  n  1000? 1  tlsmgr\n"
            "rewrite    unix  -  -  n  -     -  trivial-rewrite\n"
            "bounce     unix  -  -  n  -     0  bounce\n"
            "defer      unix  -  -  n  -     0  bounce\n"
            "trace      unix  -  -  n  -     0  bounce\n"
            "verify     unix  -  -  n  -     1  verify\n"
            "flush      unix  n  -  n  1000? 0  flush\n"
            "proxymap   unix  -  -  n  -     -  proxymap\n"
            "error      unix  -  -  n  -     -  error\n"
            "retry      unix  -  -  n  -     -  error\n"
            "discard    unix  -  -  n  -     -  discard\n"
            "virtual    unix  -  n  n  -     -  virtual\n"
            "anvil      unix  -  -  n  -     1  anvil\n"
            "scache     unix  -  -  n  -     1  scache\n"
            "postlog    unix-dgram n  -  n  -  1  postlogd\n";
    return text;
}

QByteArray mailboxTable()
{
    // Every recipient, one file per recipient, in one Maildir (the trailing slash makes it one).
    return "/./ Maildir/\n";
}

QByteArray dovecot(const PrivateMtaPaths& paths, const PrivateMtaOptions& options)
{
    const bool oauth2 = !options.oauth2IntrospectionUrl.isEmpty();
    // Tokens first: a password never reaches the oauth2 passdb, which takes only its mechanisms.
    // Never auth_debug: it logs the token.
    const QByteArray tokens = oauth2 ? "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n  args = "
            + paths.oauth2Config().toUtf8() + "\n}\n"
                                     : QByteArray();
    // Dovecot only checks the test user's password for Postfix: no mail protocols, no network
    // listener, no TLS of its own, and nothing outside the test folder (base_dir and state_dir are
    // where a system Dovecot keeps its sockets and its list of instances).
    return line("base_dir", paths.dovecot() + u"/run"_qs) + line("state_dir", paths.dovecot() + u"/state"_qs)
        + "protocols = none\nssl = no\n" + line("log_path", paths.dovecotLog())
        + (oauth2 ? "auth_mechanisms = plain login xoauth2 oauthbearer\n" : "auth_mechanisms = plain login\n")
        + "auth_verbose_passwords = no\n"
          // A wrong password is answered within 0.5 s (Dovecot's timer for failures), and the next
          // one too: the pause and the growing penalty per client address (up to 15 s) only slow
          // down guessing, and tests alike.
          "auth_failure_delay = 0\n"
          "service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n}\n"
        + tokens + "passdb {\n  driver = passwd-file\n  args = scheme=SHA512-CRYPT "
        + paths.passdb().toUtf8() + "\n}\n"
        + "service auth {\n  unix_listener " + paths.authSocket().toUtf8()
        + " {\n    mode = 0660\n    user = postfix\n    group = postfix\n  }\n}\n";
}

QByteArray dovecotOAuth2(const PrivateMtaPaths& paths, const PrivateMtaOptions& options)
{
    // Every token is asked about (no cache of its own), by POST as RFC 7662 has it.
    return line("introspection_mode", u"post"_qs) + line("introspection_url", options.oauth2IntrospectionUrl)
        + line("force_introspection", u"yes"_qs) + line("username_attribute", u"username"_qs)
        + line("active_attribute", u"active"_qs) + line("active_value", u"true"_qs)
        + line("tls_ca_cert_file", paths.oauth2Ca());
}

} // namespace privateMtaConfig
