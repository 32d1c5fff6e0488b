#include "stall_meter.h"

#include <QEventLoop>

#include <algorithm>
#include <ctime>

StallMeter::StallMeter(std::function<void()> onTick, QObject* parent)
    : QObject(parent)
    , m_onTick(std::move(onTick))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
    // Room for ten minutes of ticks, so noting one never allocates.
    m_ticks.reserve(60000);
}

long long StallMeter::nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void StallMeter::start()
{
    m_ticks.clear();
    m_ticks.push_back(nowNs());
    m_timer.start();
}

void StallMeter::tick()
{
    m_ticks.push_back(nowNs());
    m_onTick();
}

void StallMeter::waitForTickAfter(long long ns)
{
    if (m_ticks.back() > ns) {
        return;
    }
    QEventLoop loop;
    const QMetaObject::Connection quitAfter = connect(&m_timer, &QTimer::timeout, &loop, [&] {
        if (m_ticks.back() > ns) {
            loop.quit();
        }
    });
    loop.exec();
    disconnect(quitAfter);
}

double StallMeter::maxGapMs(long long fromNs, long long toNs) const
{
    long long longest = 0;
    for (std::size_t i = 1; i < m_ticks.size(); ++i) {
        if (m_ticks[i] > fromNs && m_ticks[i - 1] < toNs) {
            longest = std::max(longest, m_ticks[i] - m_ticks[i - 1]);
        }
    }
    return static_cast<double>(longest) / 1e6;
}
