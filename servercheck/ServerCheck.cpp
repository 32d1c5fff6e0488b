#include "servercheck/ServerCheck.h"

#include "servercheck/PortProbe.h"

#include <QTimer>

const QList<quint16> ServerCheck::kDefaultPorts = {465, 587, 25};

ServerCheck::ServerCheck(QObject* parent)
    : QObject(parent)
{
}

ServerCheck::~ServerCheck() = default;

void ServerCheck::start(const QString& host, const QList<quint16>& ports)
{
    stop();
    m_report = ServerReport();
    m_report.host = host;
    m_report.checkedAt = QDateTime::currentDateTimeUtc();
    m_told.clear();
    m_running = true;
    QList<quint16> chosen;
    for (const quint16 port : ports.isEmpty() ? kDefaultPorts : ports) {
        if (!chosen.contains(port)) {
            chosen.append(port);
        }
    }
    // A probe tells of its end through the event loop, never from inside start().
    for (const quint16 port : chosen) {
        m_probes.push_back(std::make_unique<PortProbe>([this] { onProbeDone(); }));
        m_probes.back()->start(host, port, port == kImplicitTlsPort, m_caFile, m_limits);
    }
}

void ServerCheck::stop()
{
    m_running = false;
    for (const auto& probe : m_probes) {
        probe->stop();
    }
    // A probe may be on the stack below this call (a listener stopping from portChecked): it goes
    // on a later turn of the event loop.
    for (auto& probe : m_probes) {
        QTimer::singleShot(0, [gone = std::shared_ptr<PortProbe>(std::move(probe))] {});
    }
    m_probes.clear();
}

void ServerCheck::onProbeDone()
{
    // Told from the event loop's top: the probe that ended is still inside its own handler.
    QMetaObject::invokeMethod(this, &ServerCheck::collect, Qt::QueuedConnection);
}

void ServerCheck::collect()
{
    if (!m_running) {
        return;
    }
    QList<PortReport> ports;
    bool allDone = true;
    for (const auto& probe : m_probes) {
        allDone = allDone && !probe->running();
        ports.append(probe->report());
    }
    m_report.ports = ports;
    for (const auto& probe : m_probes) {
        // Each port is told once, in the order the ports were named.
        if (!probe->running() && !m_told.contains(probe->report().port)) {
            m_told.append(probe->report().port);
            emit portChecked(probe->report().port);
            if (!m_running) {
                return;
            }
        }
    }
    if (allDone) {
        m_running = false;
        emit finished();
    }
}
