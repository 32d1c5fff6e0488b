// A 10 ms timer on the GUI thread that notes when each tick arrives. A tick can only run between
// other events, so the longest gap between two ticks is the longest time the thread was held.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

class StallMeter : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 10;

    // onTick runs at every tick, after the tick's time is noted.
    explicit StallMeter(std::function<void()> onTick, QObject* parent = nullptr);

    void start();
    // Runs the event loop until a tick has come after ns, so that the gap spanning ns is closed.
    void waitForTickAfter(long long ns);
    // The longest gap between two ticks of which at least part lies between fromNs and toNs.
    double maxGapMs(long long fromNs, long long toNs) const;

    static long long nowNs();

private:
    void tick();

    QTimer m_timer;
    std::function<void()> m_onTick;
    std::vector<long long> m_ticks;
};
