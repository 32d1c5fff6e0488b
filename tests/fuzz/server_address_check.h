// Feeds arbitrary text to the server field's parser and checks what it takes against the C
// library's own reading: a host the resolver would read as a numeric IPv4 address (inet_aton takes
// "127.1", "2130706478", "0x7f.1") is taken only when it is the dotted quad a person reads the same
// way; a name holds only letters, digits, hyphens and dots; the port is 1 to 65535. Shared by the
// libFuzzer target and the replay of its saved inputs.
#pragma once

#include "smtp/ServerAddress.h"

#include <QString>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace fuzzcheck {

inline std::string checkServerAddress(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    ServerAddress::Problem problem = ServerAddress::Problem::None;
    const std::optional<ServerAddress> address = ServerAddress::parse(text, &problem);
    if (!address) {
        return problem == ServerAddress::Problem::None ? "refused without a problem" : std::string();
    }
    if (problem != ServerAddress::Problem::None) {
        return "taken with a problem";
    }
    if (address->port == 0 || address->host.isEmpty()) {
        return "port 0 or an empty host";
    }
    const QByteArray host = address->host.toLatin1();
    if (address->host.contains(u':')) {
        in6_addr ipv6{};
        return inet_pton(AF_INET6, host.constData(), &ipv6) == 1 ? std::string() : "an IPv6 host that is none";
    }
    for (const QChar c : address->host) {
        const bool allowed = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'-' || c == u'.';
        if (!allowed) {
            return "a name with a character no name has";
        }
    }
    in_addr ipv4{};
    if (inet_aton(host.constData(), &ipv4) != 0) {
        char canonical[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &ipv4, canonical, sizeof canonical);
        if (host != QByteArray(canonical)) {
            return "a numeric form taken that names " + std::string(canonical);
        }
    }
    return std::string();
}

} // namespace fuzzcheck
