// A timer that raises its Tick (the toolkit's Timer event) every Interval milliseconds while it is
// enabled and its interval is not 0.
#pragma once

#include <QObject>
#include <QTimer>

namespace forms {

class Timer : public QObject
{
    Q_OBJECT

public:
    explicit Timer(QObject* parent = nullptr);

    int Interval() const { return m_interval; }
    void setInterval(int milliseconds);
    bool Enabled() const { return m_enabled; }
    void setEnabled(bool on);

signals:
    // The Timer event (a member cannot share its class's name).
    void Tick();

private:
    void restart();

    QTimer m_timer;
    int m_interval = 0;
    bool m_enabled = true;
};

} // namespace forms
