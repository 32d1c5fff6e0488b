// The SMTP Server field: "host" or "host:port", where host is a dotted IPv4 address or a name of
// letters, digits, hyphens and dots; or an IPv6 address, bare or as "[address]" and "[address]:port".
// A name beyond ASCII becomes its A-label (RFC 5890), the only form a resolver knows. No port
// means 25.
#pragma once

#include <QString>

#include <optional>

struct ServerAddress
{
    enum class Problem {
        None,
        BadPort, // a port that is not a number from 1 to 65535
        BadName, // a host that is neither a name nor an address
    };

    static constexpr quint16 kDefaultPort = 25;

    QString host; // what is resolved and connected to; an IPv6 address without its brackets
    quint16 port = kDefaultPort;

    // `text` is the field trimmed of spaces.
    static std::optional<ServerAddress> parse(const QString& text, Problem* problem);
    // Whether `text` names a port: it ends in ":port" after a name, an IPv4 address or "[IPv6]".
    static bool hasPort(const QString& text);
};
