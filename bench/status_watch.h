// Watches the compose window during one send: notes when the send ends and how, from the outcome the
// window reports, and logs each status line with its time, for telling where a slow send spends it.
// It also counts the command/reply exchanges the status lines show: each line of a step that sends
// a command and waits for its reply is one (EHLO, STARTTLS, AUTH, MAIL, RCPT, DATA, the message's
// end, QUIT). DATA has no line of its own: "Sending subject" follows its 354. A login of several
// steps (LOGIN's 334s) or several recipients under one line count once, so this is a floor.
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
    int commandCount() const { return m_commands; }

signals:
    void finished();

private:
    void onStatus(const QString& strCaption);
    void onFinished(bool bolSent);

    QString m_lastStatus;
    long long m_finishedNs = 0;
    bool m_succeeded = false;
    int m_commands = 0;
};
