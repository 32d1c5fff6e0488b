// A stand-in for the compose window: the fields as plain strings, every status line and message box
// recorded, and Send/Stop behaving as the window's button does, with the window's own words. It
// owns an SMTP client of its own.
#pragma once

#include "smtp/SmtpClient.h"
#include "smtp/SmtpClientListener.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class TestHost : public SmtpClientListener
{
public:
    TestHost();
    ~TestHost() override;

    // Send or Stop, as the window's button: a send builds its request from the fields (a refused
    // one shows the window's box), locks the fields and starts the client.
    void cmdSend_Click();
    // Presses Send with the given server.
    void send(const QString& strServer);

    // Closes every real modal message box with OK as soon as it opens, recording "title|text".
    void closeBoxesAutomatically();

    // Runs the event loop until the condition holds or the time is up; returns the condition.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

    // The send has ended, one way or the other, and the window is ready again.
    bool isReady() const { return caption == QLatin1String("Send Mail"); }

    SmtpClient& client() { return m_client; }

    // The message for a send's request; by default the text of `message`, read in parts.
    virtual std::unique_ptr<MessageSource> openMessage() const;

    QString server;
    QString from = QStringLiteral("alice@example.org");
    QString to = QStringLiteral("bob@example.net");
    // The copies window's fields.
    QString cc;
    QString bcc;
    QString subject = QStringLiteral("Hello");
    QString message = QStringLiteral("Hi Bob");
    // What the settings would add to a request.
    SendRequest::Security security = SendRequest::Security::Automatic;
    QString caFile;
    QString user;
    QString password;
    // What `password` holds: a password or an OAuth2 access token.
    LoginSecret secret = LoginSecret::Password;
    SmtpTimeLimits limits;

    QString caption = QStringLiteral("Send Mail");
    QString status;
    QStringList statusLines;
    QList<int> enableCalls;
    QStringList boxes;
    // Every outcome the client reported, in order.
    QList<SmtpOutcome> outcomes;
    // Every share of the message the client reported, in order.
    QList<double> shares;

private:
    void smtpStepChanged(SmtpStep step) override;
    void smtpNotice(Notice notice, const QString& detail) override;
    void smtpFinished(const SmtpOutcome& outcome) override;
    void smtpProgress(double share) override;
    void setStatus(const QString& strCaption);
    void enable(int bolEnable);
    void showBox(const QString& text, int style, const QString& title);

    SmtpClient m_client{*this};
    QString m_server;
    QTimer m_boxCloser;
    bool m_showingBox = false;
};
