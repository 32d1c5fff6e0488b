#include "status_watch.h"

#include "stall_meter.h"

#include "windows/formMain.h"

#include <cstdio>

StatusWatch::StatusWatch(formMain* window)
{
    connect(window, &formMain::statusChanged, this, &StatusWatch::onStatus);
    connect(window, &formMain::sendFinished, this, &StatusWatch::onFinished);
}

void StatusWatch::onStatus(const QString& strCaption)
{
    m_lastStatus = strCaption;
    std::fprintf(stderr, "%.6f %s\n", static_cast<double>(StallMeter::nowNs()) / 1e9, qPrintable(strCaption));
}

void StatusWatch::onFinished(bool bolSent)
{
    if (isFinished()) {
        return;
    }
    m_finishedNs = StallMeter::nowNs();
    m_succeeded = bolSent;
    emit finished();
}
