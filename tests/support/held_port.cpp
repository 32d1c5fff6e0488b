#include "held_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int boundSocket(int family, const char* address, quint16 port)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int ok = -1;
    if (family == AF_INET) {
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &in.sin_addr);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    } else {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = in6addr_loopback;
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&in6), sizeof in6);
    }
    if (ok != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether ::1 can be bound at all (a machine or container without IPv6 cannot).
bool hasIpv6Loopback()
{
    const int fd = boundSocket(AF_INET6, "::1", 0);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

quint16 portOf(int fd)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

} // namespace

HeldPort::HeldPort(const char* ipv4Address)
    : m_address(QString::fromLatin1(ipv4Address))
{
    // The kernel picks a free port on the IPv4 address; the same number is then taken on ::1 too,
    // trying again with another where it is in use there.
    for (int attempt = 0; attempt < 20 && m_port == 0; ++attempt) {
        m_v4 = boundSocket(AF_INET, ipv4Address, 0);
        if (m_v4 < 0) {
            return;
        }
        const quint16 port = portOf(m_v4);
        m_v6 = boundSocket(AF_INET6, "::1", port);
        if (m_v6 >= 0 || !hasIpv6Loopback()) {
            m_port = port;
            return;
        }
        ::close(m_v4);
        m_v4 = -1;
    }
}

HeldPort::~HeldPort()
{
    if (m_v4 >= 0) {
        ::close(m_v4);
    }
    if (m_v6 >= 0) {
        ::close(m_v6);
    }
}

QString HeldPort::server() const
{
    return m_address + u':' + QString::number(m_port);
}
