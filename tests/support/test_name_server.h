// A small name server for the lookup tests: UDP on port 53 of a loopback address, on a thread of its
// own, so it answers whatever the program's GUI thread is doing. It answers A and AAAA queries from
// its table after a delay the test sets, or never; names it does not know get NXDOMAIN.
//
// Port 53 needs root, which the tests have inside their private namespace (see private_namespace.h).
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

class TestNameServer
{
public:
    // Listens on address:53 at once; error() says why not.
    explicit TestNameServer(const QString& address);
    ~TestNameServer();
    TestNameServer(const TestNameServer&) = delete;
    TestNameServer& operator=(const TestNameServer&) = delete;

    bool isListening() const { return m_fd >= 0; }
    QString error() const { return m_error; }

    // The addresses of a name, IPv4 and IPv6 as text.
    void addHost(const QString& name, const QStringList& addresses);
    // How long each answer is held back; no value: never answered.
    void holdAnswers(std::optional<int> delayMs);

    int queriesReceived() const { return m_received; }
    int answersSent() const { return m_sent; }

private:
    struct Pending
    {
        QByteArray query;
        QByteArray peer; // the sender's sockaddr
        qint64 dueMs;
    };

    void run();
    void receive();
    void answerDue();
    QByteArray answerTo(const QByteArray& query) const;

    int m_fd = -1;
    QString m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_sent{0};
    mutable std::mutex m_mutex; // guards what follows
    QMap<QString, QStringList> m_hosts;
    std::optional<int> m_delayMs = 0;
    QList<Pending> m_pending;
    std::thread m_thread;
};
