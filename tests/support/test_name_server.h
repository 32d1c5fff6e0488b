// A small name server for the lookup tests: UDP on port 53 of a loopback address, on a thread of its
// own, so it answers whatever the program's GUI thread is doing. It answers A, AAAA, SRV and MX
// queries from its tables after a delay the test sets, or never; names it does not know get
// NXDOMAIN, a known name asked for a type it lacks an empty answer.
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
    // SRV records (RFC 2782) of a name such as "_submissions._tcp.example.test"; a target of "."
    // is the root, "service not offered".
    struct Service
    {
        int priority = 0;
        int weight = 0;
        int port = 0;
        QString target;
    };
    void addServices(const QString& name, const QList<Service>& services);
    // MX records (RFC 1035 3.3.9) of a domain.
    struct MailExchange
    {
        int preference = 0;
        QString exchange;
    };
    void addMailExchanges(const QString& name, const QList<MailExchange>& exchanges);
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
    QList<QByteArray> recordData(const QString& name, int type) const;

    int m_fd = -1;
    QString m_error;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_received{0};
    std::atomic<int> m_sent{0};
    mutable std::mutex m_mutex; // guards what follows
    QMap<QString, QStringList> m_hosts;
    QMap<QString, QList<Service>> m_services;
    QMap<QString, QList<MailExchange>> m_exchanges;
    std::optional<int> m_delayMs = 0;
    QList<Pending> m_pending;
    std::thread m_thread;
};
