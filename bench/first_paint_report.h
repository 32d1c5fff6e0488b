// Reports the first paint of a window on standard output, as one line:
//   first_paint_ns=<CLOCK_MONOTONIC nanoseconds> widgets=<widgets in that window>
// Linking first_paint_report.cpp into a Qt program is all it takes: the report installs itself on
// the application object when that is made.
#pragma once

#include <QObject>

class QWidget;

class FirstPaintReport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(QWidget* window);

    bool m_seen = false;
};
