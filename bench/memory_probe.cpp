#include "memory_probe.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>

qint64 MemoryProbe::statusKib(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').constFirst().toLongLong();
        }
    }
    return 0;
}

bool MemoryProbe::resetPeak()
{
    // Writing 5 resets VmHWM to the current resident size (Linux 4.0 and later).
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (!clearRefs.open(QIODevice::WriteOnly) || clearRefs.write("5") != 1) {
        return false;
    }
    clearRefs.close();
    return statusKib("VmHWM") <= statusKib("VmRSS") + 64;
}

void MemoryProbe::start()
{
    m_peakWasReset = resetPeak();
    m_baseKib = statusKib("VmRSS");
    m_sampledMaxKib = m_baseKib;
}

void MemoryProbe::sample()
{
    m_sampledMaxKib = std::max(m_sampledMaxKib, statusKib("VmRSS"));
}

qint64 MemoryProbe::growthKib() const
{
    const qint64 peak = m_peakWasReset ? std::max(statusKib("VmHWM"), m_sampledMaxKib) : m_sampledMaxKib;
    return peak - m_baseKib;
}
