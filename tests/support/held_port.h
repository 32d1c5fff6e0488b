// A TCP port that a test holds without listening: a connect to it is refused at once, and no other
// program can start listening there while the test runs. "Refused" in a test comes from one of
// these, never from a well-known port of a shared address, which a machine's own mail server may
// answer on.
#pragma once

#include <QString>

class HeldPort
{
public:
    // Holds one port number on the IPv4 address and, where the machine has IPv6, the same number
    // on ::1.
    explicit HeldPort(const char* ipv4Address);
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    // 0 when no port could be held.
    quint16 port() const { return m_port; }
    bool holdsIpv6() const { return m_v6 >= 0; }
    // "address:port", as a person types it into the server field.
    QString server() const;

private:
    QString m_address;
    int m_v4 = -1;
    int m_v6 = -1;
    quint16 m_port = 0;
};
