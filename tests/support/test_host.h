// A stand-in for the compose window: the fields as plain strings, every status line and message box
// recorded, and Send/Stop behaving as the window's button does. Creating one installs it as the SMTP
// client's host and puts the client back to its start state; destroying it uninstalls it.
#pragma once

#include "smtp/SmtpHost.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class TestHost : public SmtpHost
{
public:
    TestHost();
    ~TestHost() override;

    QString txtFromText() const override { return from; }
    QString txtToText() const override { return to; }
    QString txtSubjectText() const override { return subject; }
    QString txtMessageText() const override { return message; }
    void setStatusCaption(const QString& strCaption) override;
    QString cmdSendCaption() const override { return caption; }
    void setCmdSendCaption(const QString& strCaption) override { caption = strCaption; }
    void prcEnableControls(int bolEnable) override;
    void cmdSend_Click() override;

    // Presses Send with the given server, as the window does: "Stop", fields locked, connect.
    void send(const QString& strServer);

    // Closes every real modal message box with OK as soon as it opens, recording "title|text".
    void closeBoxesAutomatically();

    // Runs the event loop until the condition holds or the time is up; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    // The send has ended, one way or the other, and the window is ready again.
    bool isReady() const { return caption == QLatin1String("Send Mail"); }

    QString server;
    QString from = QStringLiteral("alice@example.org");
    QString to = QStringLiteral("bob@example.net");
    QString subject = QStringLiteral("Hello");
    QString message = QStringLiteral("Hi Bob");

    QString caption = QStringLiteral("Send Mail");
    QString status;
    QStringList statusLines;
    QList<int> enableCalls;
    QStringList boxes;

private:
    QTimer m_boxCloser;
};
