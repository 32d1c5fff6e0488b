#include "first_paint_report.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void installFirstPaintReport()
{
    QCoreApplication* app = QCoreApplication::instance();
    app->installEventFilter(new FirstPaintReport(app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstPaintReport)

bool FirstPaintReport::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
        m_seen = true;
        // One paint pass delivers a paint event to every widget of the window and then flushes the
        // window; the zero timer runs once that pass is over.
        QPointer<QWidget> window = static_cast<QWidget*>(watched)->window();
        QTimer::singleShot(0, this, [this, window] { report(window); });
    }
    return false;
}

void FirstPaintReport::report(QWidget* window)
{
    const long long ns = monotonicNs();
    const qsizetype widgets = window != nullptr ? window->findChildren<QWidget*>().size() + 1 : 0;
    std::printf("first_paint_ns=%lld widgets=%lld\n", ns, static_cast<long long>(widgets));
    std::fflush(stdout);
}
