// Stands between the SMTP client and the compose window for one send: every call goes on to the
// window unchanged, and the watch notes when the send ends and how. The client reports its end only
// through these calls, so the time the success line is set is the time the send finished.
#pragma once

#include "smtp/SmtpHost.h"

#include <QObject>

class formMain;

class StatusWatch : public QObject, public SmtpHost
{
    Q_OBJECT

public:
    explicit StatusWatch(formMain* window);
    ~StatusWatch() override;

    bool isFinished() const { return m_finishedNs != 0; }
    bool succeeded() const { return m_succeeded; }
    long long finishedNs() const { return m_finishedNs; }
    QString lastStatus() const { return m_lastStatus; }

    QString txtFromText() const override;
    QString txtToText() const override;
    QString txtSubjectText() const override;
    QString txtMessageText() const override;
    void setStatusCaption(const QString& strCaption) override;
    QString cmdSendCaption() const override;
    void setCmdSendCaption(const QString& strCaption) override;
    void prcEnableControls(int bolEnable) override;
    void cmdSend_Click() override;

signals:
    void finished();

private:
    void finish(bool succeeded);

    formMain* m_window;
    QString m_lastStatus;
    long long m_finishedNs = 0;
    bool m_succeeded = false;
};
