#include "platform/forms/timer.h"

namespace forms {

Timer::Timer(QObject* parent)
    : QObject(parent)
{
    // Short intervals (the open animation ticks every 5 ms) need the precise kind.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Timer::Tick);
}

void Timer::setInterval(int milliseconds)
{
    m_interval = milliseconds;
    restart();
}

void Timer::setEnabled(bool on)
{
    m_enabled = on;
    restart();
}

void Timer::restart()
{
    m_timer.stop();
    if (m_enabled && m_interval > 0) {
        m_timer.start(m_interval);
    }
}

} // namespace forms
