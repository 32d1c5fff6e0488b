// Checks a server without logging in or sending a message: each port on a connection of its own,
// all of them at once, and one report when the last has ended. With no port named, the three a
// submission may use: 465 (TLS from the first byte), 587 and 25 (STARTTLS where offered).
#pragma once

#include "servercheck/ServerReport.h"
#include "smtp/SmtpTimeLimits.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class PortProbe;

class ServerCheck : public QObject
{
    Q_OBJECT

public:
    // Implicit TLS is taken to be what port 465 speaks, and only it (RFC 8314 3.3).
    static constexpr quint16 kImplicitTlsPort = 465;
    static const QList<quint16> kDefaultPorts;

    explicit ServerCheck(QObject* parent = nullptr);
    ~ServerCheck() override;

    // The waits, the dialogue's own by default.
    void setTimeLimits(const SmtpTimeLimits& limits) { m_limits = limits; }
    // A CA file trusted besides the system's, as a send's settings may name one.
    void setCaFile(const QString& caFile) { m_caFile = caFile; }

    // Starts checking `host` on `ports` (none: kDefaultPorts); a check under way is stopped first.
    void start(const QString& host, const QList<quint16>& ports = {});
    // Ends the check where it stands; finished() is not emitted.
    void stop();
    bool running() const { return m_running; }
    // The findings so far; complete once finished() has come.
    const ServerReport& report() const { return m_report; }

signals:
    // One port's check has ended.
    void portChecked(quint16 port);
    // Every port's check has ended; emitted from the event loop, never from inside a handler.
    void finished();

private:
    void onProbeDone();
    void collect();

    SmtpTimeLimits m_limits;
    QString m_caFile;
    std::vector<std::unique_ptr<PortProbe>> m_probes;
    ServerReport m_report;
    QList<quint16> m_told; // the ports portChecked() has named
    bool m_running = false;
};
