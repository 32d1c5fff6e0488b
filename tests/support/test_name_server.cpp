#include "test_name_server.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kTypeA = 1;
constexpr int kTypeAaaa = 28;
constexpr int kTypeMx = 15;
constexpr int kTypeSrv = 33;
constexpr int kHeaderBytes = 12;

qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

void appendShort(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

int shortAt(const QByteArray& bytes, qsizetype at)
{
    return (quint8(bytes.at(at)) << 8) | quint8(bytes.at(at + 1));
}

// A name in the wire's form (RFC 1035 3.1), uncompressed; "." or "" is the root.
QByteArray encodedName(const QString& name)
{
    QByteArray out;
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toLatin1();
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

} // namespace

TestNameServer::TestNameServer(const QString& address)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(53);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &where.sin_addr);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
        m_error =
            u"no name server on %1:53: %2"_qs.arg(address, QString::fromLocal8Bit(std::strerror(errno)));
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    m_thread = std::thread([this] { run(); });
}

TestNameServer::~TestNameServer()
{
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TestNameServer::addHost(const QString& name, const QStringList& addresses)
{
    const std::lock_guard lock(m_mutex);
    m_hosts.insert(name.toLower(), addresses);
}

void TestNameServer::addServices(const QString& name, const QList<Service>& services)
{
    const std::lock_guard lock(m_mutex);
    m_services.insert(name.toLower(), services);
}

void TestNameServer::addMailExchanges(const QString& name, const QList<MailExchange>& exchanges)
{
    const std::lock_guard lock(m_mutex);
    m_exchanges.insert(name.toLower(), exchanges);
}

void TestNameServer::holdAnswers(std::optional<int> delayMs)
{
    const std::lock_guard lock(m_mutex);
    m_delayMs = delayMs;
}

void TestNameServer::run()
{
    while (!m_stop) {
        pollfd ready{m_fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) > 0) {
            receive();
        }
        answerDue();
    }
}

void TestNameServer::receive()
{
    char buffer[1500];
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    const ssize_t n =
        ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &peerSize);
    if (n < kHeaderBytes) {
        return;
    }
    const std::lock_guard lock(m_mutex);
    ++m_received;
    if (!m_delayMs) {
        return; // held for good
    }
    m_pending.append({QByteArray(buffer, n), QByteArray(reinterpret_cast<const char*>(&peer), peerSize),
                      nowMs() + *m_delayMs});
}

void TestNameServer::answerDue()
{
    const std::lock_guard lock(m_mutex);
    for (qsizetype i = 0; i < m_pending.size();) {
        const Pending& pending = m_pending.at(i);
        if (pending.dueMs > nowMs()) {
            ++i;
            continue;
        }
        const QByteArray answer = answerTo(pending.query);
        if (!answer.isEmpty()) {
            ::sendto(m_fd, answer.constData(), size_t(answer.size()), 0,
                     reinterpret_cast<const sockaddr*>(pending.peer.constData()),
                     socklen_t(pending.peer.size()));
            ++m_sent;
        }
        m_pending.removeAt(i);
    }
}

// RFC 1035 4.1: the query's header and question come back, with an answer record for each address
// of the asked type.
QByteArray TestNameServer::answerTo(const QByteArray& query) const
{
    qsizetype at = kHeaderBytes;
    QStringList labels;
    while (at < query.size() && query.at(at) != 0) {
        const int length = quint8(query.at(at));
        labels.append(QString::fromLatin1(query.mid(at + 1, length)));
        at += 1 + length;
    }
    if (at + 5 > query.size()) {
        return QByteArray();
    }
    const int type = shortAt(query, at + 1);
    const qsizetype questionEnd = at + 5;
    const QString name = labels.join(u'.').toLower();

    QList<QByteArray> records;
    const bool known = m_hosts.contains(name) || m_services.contains(name) || m_exchanges.contains(name);
    for (const QByteArray& data : recordData(name, type)) {
        QByteArray record("\xC0\x0C", 2); // the name, as a pointer to the question's
        appendShort(record, type);
        appendShort(record, 1);         // IN
        record.append("\0\0\0\x3C", 4); // 60 s
        appendShort(record, int(data.size()));
        records.append(record + data);
    }
    QByteArray answer = query.left(2);
    const int recursionDesired = quint8(query.at(2)) & 0x01;
    answer.append(char(0x80 | recursionDesired)); // a response to a standard query
    answer.append(char(0x80 | (known ? 0 : 3)));  // recursion available; NXDOMAIN for a stranger
    appendShort(answer, 1);
    appendShort(answer, int(records.size()));
    appendShort(answer, 0);
    appendShort(answer, 0);
    answer += query.mid(kHeaderBytes, questionEnd - kHeaderBytes);
    for (const QByteArray& record : records) {
        answer += record;
    }
    return answer;
}

// The data of each record of the name and type (RFC 1035 3.3 and 3.4.1, RFC 2782).
QList<QByteArray> TestNameServer::recordData(const QString& name, int type) const
{
    QList<QByteArray> found;
    if (type == kTypeSrv) {
        for (const Service& service : m_services.value(name)) {
            QByteArray data;
            appendShort(data, service.priority);
            appendShort(data, service.weight);
            appendShort(data, service.port);
            found.append(data + encodedName(service.target));
        }
        return found;
    }
    if (type == kTypeMx) {
        for (const MailExchange& exchange : m_exchanges.value(name)) {
            QByteArray data;
            appendShort(data, exchange.preference);
            found.append(data + encodedName(exchange.exchange));
        }
        return found;
    }
    for (const QString& text : m_hosts.value(name)) {
        const bool v6 = text.contains(u':');
        QByteArray data(v6 ? 16 : 4, '\0');
        if ((v6 ? kTypeAaaa : kTypeA) == type
            && ::inet_pton(v6 ? AF_INET6 : AF_INET, text.toLatin1().constData(), data.data()) == 1) {
            found.append(data);
        }
    }
    return found;
}
