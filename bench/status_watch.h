// Watches the compose window during one send: notes when the send ends and how, from the outcome the
// window reports, and logs each status line with its time, for telling where a slow send spends it.
#pragma once

#include <QObject>
#include <QString>

class formMain;

class StatusWatch : public QObject
{
    Q_OBJECT

public:
    explicit StatusWatch(formMain* window);

    bool isFinished() const { return m_finishedNs != 0; }
    bool succeeded() const { return m_succeeded; }
    long long finishedNs() const { return m_finishedNs; }
    QString lastStatus() const { return m_lastStatus; }

signals:
    void finished();

private:
    void onStatus(const QString& strCaption);
    void onFinished(bool bolSent);

    QString m_lastStatus;
    long long m_finishedNs = 0;
    bool m_succeeded = false;
};
