#include "status_watch.h"

#include "stall_meter.h"

#include "send/SendWords.h"
#include "windows/formMain.h"

#include <cstdio>

namespace {

// The steps whose status line stands for one command and its reply. STARTTLS shares its words with
// the handshake, which comes first on a TLS port: there the line follows no EHLO and is no command.
bool isCommandLine(const QString& strCaption, const QString& strBefore)
{
    if (strCaption == SendWords::status(SmtpStep::StartTls, QString())) {
        return strBefore == SendWords::status(SmtpStep::Ehlo, QString());
    }
    static const SmtpStep kCommandSteps[] = {SmtpStep::Ehlo,     SmtpStep::StartTls, SmtpStep::Auth,
                                              SmtpStep::MailFrom, SmtpStep::RcptTo,   SmtpStep::Header,
                                              SmtpStep::Body,     SmtpStep::Quit};
    for (const SmtpStep step : kCommandSteps) {
        if (strCaption.startsWith(SendWords::status(step, QString()))) {
            return true;
        }
    }
    return false;
}

} // namespace

StatusWatch::StatusWatch(formMain* window)
{
    connect(window, &formMain::statusChanged, this, &StatusWatch::onStatus);
    connect(window, &formMain::sendFinished, this, &StatusWatch::onFinished);
}

void StatusWatch::onStatus(const QString& strCaption)
{
    if (!isFinished() && isCommandLine(strCaption, m_lastStatus)) {
        ++m_commands;
    }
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
