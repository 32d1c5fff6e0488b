#include "status_watch.h"

#include "stall_meter.h"

#include "smtp/modMain.h"
#include "windows/formMain.h"

#include <cstdio>

StatusWatch::StatusWatch(formMain* window)
    : m_window(window)
{
    modMain::setHost(this);
}

StatusWatch::~StatusWatch()
{
    if (modMain::host() == static_cast<SmtpHost*>(this)) {
        modMain::setHost(m_window);
    }
}

void StatusWatch::finish(bool succeeded)
{
    if (isFinished()) {
        return;
    }
    m_finishedNs = StallMeter::nowNs();
    m_succeeded = succeeded;
    emit finished();
}

QString StatusWatch::txtFromText() const
{
    return m_window->txtFromText();
}

QString StatusWatch::txtToText() const
{
    return m_window->txtToText();
}

QString StatusWatch::txtSubjectText() const
{
    return m_window->txtSubjectText();
}

QString StatusWatch::txtMessageText() const
{
    return m_window->txtMessageText();
}

void StatusWatch::setStatusCaption(const QString& strCaption)
{
    m_window->setStatusCaption(strCaption);
    m_lastStatus = strCaption;
    // The steps' times, for telling where a slow send spends its time.
    std::fprintf(stderr, "%.6f %s\n", static_cast<double>(StallMeter::nowNs()) / 1e9, qPrintable(strCaption));
    if (strCaption == QStringLiteral("Status : Your e-mail is successfully sent.")) {
        finish(true);
    } else if (strCaption == QStringLiteral("Status : Connection Closed")
               || strCaption.startsWith(QStringLiteral("Status : Cannot"))) {
        finish(false);
    }
}

QString StatusWatch::cmdSendCaption() const
{
    return m_window->cmdSendCaption();
}

void StatusWatch::setCmdSendCaption(const QString& strCaption)
{
    m_window->setCmdSendCaption(strCaption);
}

void StatusWatch::prcEnableControls(int bolEnable)
{
    m_window->prcEnableControls(bolEnable);
}

void StatusWatch::cmdSend_Click()
{
    // The client calls this only after its error box.
    m_window->cmdSend_Click();
    finish(false);
}
