// Real SMTP servers for the tests, each a process of its own listening on a port of a loopback
// address from loopback_addresses.h: Python's aiosmtpd (through tests/support/smtp_sink.py) and
// Postfix's smtp-sink. Both save what they receive into a fresh folder; the process is stopped
// when the object goes.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class SmtpServerProcess
{
public:
    enum class Kind { Aiosmtpd, SmtpSink };

    // nullptr when the server cannot run here; `why` then says what is missing.
    static std::unique_ptr<SmtpServerProcess> start(Kind kind, const QString& address, quint16 port,
                                                    QString* why);
    ~SmtpServerProcess();

    // Waits until the server has saved `count` messages; false when the time runs out.
    bool waitForMessages(int count, int timeoutMs = 30000) const;
    // The Nth saved message (from 1): its envelope and decoded headers, and its decoded body.
    QJsonObject info(int n) const;
    QByteArray body(int n) const;

    static QString name(Kind kind);

private:
    SmtpServerProcess(Kind kind, const QString& address, quint16 port);
    bool waitUntilListening(int timeoutMs);
    int savedCount() const;
    QString decoded(int n) const; // base path of N.json and N.body

    Kind m_kind;
    QString m_address;
    quint16 m_port;
    QTemporaryDir m_folder;
    QProcess m_process;
};
