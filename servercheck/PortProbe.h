// One port of a server check: connects on the program's own connection, reads the greeting, asks
// EHLO, starts TLS (at once on a TLS port, after STARTTLS where offered), asks EHLO again and says
// QUIT. It never logs in and sends nothing else. Each wait has the dialogue's time limit.
#pragma once

#include "servercheck/ServerReport.h"
#include "smtp/ReplyReader.h"
#include "smtp/SmtpConnection.h"
#include "smtp/SmtpConnectionListener.h"
#include "smtp/SmtpTimeLimits.h"

#include <QByteArray>
#include <QTimer>

#include <functional>

class PortProbe final : public SmtpConnectionListener
{
public:
    // `done` is called once, when the port's report is complete; the probe may be deleted only
    // after it has returned.
    explicit PortProbe(std::function<void()> done);
    ~PortProbe() override;
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    void start(const QString& host, quint16 port, bool implicitTls, const QString& caFile,
               const SmtpTimeLimits& limits);
    // Ends the check of this port where it stands; `done` is not called.
    void stop();
    bool running() const { return m_step != Step::Done; }
    const PortReport& report() const { return m_report; }

private:
    enum class Step { Done, Resolving, Connecting, TlsHandshake, Greeting, Ehlo, StartTls, Quit };

    void setStep(Step step);
    void send(const QByteArray& command);
    void flush();
    void onReply(const ReplyReader::Reply& reply);
    void onGreeting(const ReplyReader::Reply& reply);
    void onEhlo(const ReplyReader::Reply& reply);
    void onStartTls(const ReplyReader::Reply& reply);
    void beginTls();
    void noteTls(const TlsFilter& tls);
    void onTimeLimit();
    void end(PortReport::Ending ending, const QString& problem = QString());

    void connectionResolving() override;
    void connectionConnecting() override;
    void connectionWritable() override;
    void connectionBytesTaken() override {}
    void connectionReceived(const char* data, std::size_t size) override;
    void connectionContinue() override {}
    void connectionTlsOpen() override;
    void connectionTlsFailed(const TlsFilter::Failure& failure) override;
    void connectionNoAddress() override;
    void connectionCannotConnect(const QString& reason) override;
    void connectionEnded() override;
    void connectionNote(const QString&) override {}

    std::function<void()> m_done;
    SmtpConnection m_connection;
    ReplyReader m_replies;
    QTimer m_timeLimit;
    SmtpTimeLimits m_limits;
    QString m_host;
    QString m_caFile;
    QByteArray m_outgoing;
    Step m_step = Step::Done;
    PortReport m_report;
};
