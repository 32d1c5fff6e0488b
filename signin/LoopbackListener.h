// Waits on the loopback address for the browser's redirect at the end of a sign-in (RFC 8252 7.3):
// reads the one request a browser sends, takes the answer whose state is ours, and keeps that tab
// waiting until the sign-in knows its ending, so the page it then shows tells the truth. Any other
// request gets a page of its own and changes nothing. Knows nothing of tokens.
#pragma once

#include "common/SecretBytes.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTcpServer;
class QTcpSocket;

class LoopbackListener : public QObject
{
    Q_OBJECT

public:
    // What the browser brought back: the code, or the provider's words about why there is none.
    struct Answer
    {
        SecretBytes code;
        QString error;
        QString errorDescription;
    };

    explicit LoopbackListener(QObject* parent = nullptr);
    ~LoopbackListener() override;

    // Listens on a port the system picks, for a redirect to `host` ("127.0.0.1" or "localhost"),
    // and takes one answer that carries `state`. False, with the system's words, when it cannot.
    bool listen(const QString& host, QByteArray state, QString* error);
    // The port listened on; 0 when not listening.
    quint16 port() const;

    // After answered(): what the browser brought, taken once.
    Answer takeAnswer();
    // Shows `text` in the tab that waits for the outcome and lets it go; nothing when none waits.
    void answerWaitingTab(const QString& text);
    // Stops listening and forgets the state and the waiting tab. Connections already open stay
    // until they have been answered or fall silent: one may be in the middle of its page.
    void close();

signals:
    // The browser brought the answer to our state. Listening has stopped; the tab waits for
    // answerWaitingTab().
    void answered();

private:
    void stopListening();
    void onNewConnection(QTcpServer* server);
    void onBrowserData(QTcpSocket* socket);
    void onRequest(QTcpSocket* socket, const QByteArray& target);
    void answer(QTcpSocket* socket, int status, const QString& text);

    QByteArray m_state;
    std::unique_ptr<QTcpServer> m_server;
    // ::1 on the same port, for a redirect to "localhost"; none where the system has no IPv6.
    std::unique_ptr<QTcpServer> m_server6;
    QPointer<QTcpSocket> m_browser; // the tab waiting for the outcome
    Answer m_answer;
};
