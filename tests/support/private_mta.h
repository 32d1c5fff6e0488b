// A private mail server for the tests: Postfix, a real MTA, run with its own configuration, queue
// and Maildir in a fresh test folder, on the loopback address and ports its options name, with
// Dovecot checking logins for its TLS services. Nothing of the system's own Postfix or Dovecot is
// used or touched. Needs root, as Postfix's own set-up does (queue folders owned by postfix and
// postdrop). Start one per test program; when the object goes, every process of both daemons has
// ended and nothing listens on its ports any more.
//
// Mail for any address that a service accepts is delivered into the one Maildir, one file per
// recipient, with that recipient in its Delivered-To header. The plain service, and the TLS services
// without the login option, accept mail for the test domain only.
//
// The test user's password is made anew for each server and kept in a mode 0600 file; Dovecot holds
// only its hash. Never print it, nor put it on a command line.
#pragma once

#include "private_mta_config.h"
#include "private_mta_options.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class PrivateMta
{
public:
    // nullptr when the server cannot run here; `why` then says why (not root, a package missing, a
    // daemon that did not start, with the end of its log).
    static std::unique_ptr<PrivateMta> start(const PrivateMtaOptions& options, QString* why);
    ~PrivateMta();

    const PrivateMtaOptions& options() const { return m_options; }
    QString address() const { return m_options.address; }
    static QString domain() { return QString::fromLatin1(privateMtaConfig::kDomain); }
    QString folder() const { return m_paths.root; }
    QString configDirectory() const { return m_paths.postfixConfig(); }

    // The CA certificate that signed the server's, for SSL_CERT_FILE or a client's trust store.
    QString caCertificate() const { return m_options.certificates.caCertificate; }
    QString user() const { return m_options.user; }
    // A mode 0600 file holding the password and nothing else (no line break).
    QString passwordFile() const { return m_paths.passwordFile(); }
    QByteArray password() const;

    QString maildir() const { return m_paths.maildir(); }
    int messageCount() const;
    // Waits until `count` messages have been delivered; false when the time runs out.
    bool waitForMessages(int count, int timeoutMs = 15000) const;
    // The Nth delivered message (from 1, in delivery order), byte for byte as delivered: Postfix's
    // Return-Path, X-Original-To, Delivered-To and Received headers first.
    QByteArray message(int n) const;
    // The envelope recipient the Nth message was delivered for (its Delivered-To header).
    QString envelopeRecipient(int n) const;

    // Postfix's and Dovecot's logs and what their commands printed.
    QByteArray log();
    // The process groups of the running daemons (Postfix's master and Dovecot's), for checking that
    // they are gone after the server is.
    QList<qint64> processGroups() const;

private:
    PrivateMta(const PrivateMtaOptions& options);
    bool prepareFolder(QString* why);
    bool writePostfixConfig(QString* why);
    bool writeLogin(QString* why);
    bool startPostfix(QString* why);
    bool startDovecot(QString* why);
    void stopDovecot();
    void stopPostfix();
    QStringList messageFiles() const;
    QString failure(const QString& what, const QString& logPath) const;

    PrivateMtaOptions m_options;
    QTemporaryDir m_folder;
    PrivateMtaPaths m_paths;
    qint64 m_postfixGroup = 0;
    qint64 m_dovecotGroup = 0;
    QProcess m_dovecot;
    QByteArray m_commandOutput;
};
