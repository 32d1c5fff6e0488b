#include "smtp/ServerAddress.h"

#include <QUrl>

namespace {

bool isHostCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
        || c == u'.';
}

// Letters, digits, hyphens and dots, in labels that are not empty; one final dot (the root) may end
// it. RFC 1035 2.3.4 limits a label to 63 octets and a name to 253.
bool isHostName(const QString& host)
{
    if (host.isEmpty() || host.size() > 254) {
        return false;
    }
    const QString name = host.endsWith(u'.') ? host.chopped(1) : host;
    if (name.isEmpty()) {
        return false;
    }
    for (const QString& label : name.split(u'.')) {
        if (label.isEmpty() || label.size() > 63) {
            return false;
        }
        for (const QChar c : label) {
            if (!isHostCharacter(c)) {
                return false;
            }
        }
    }
    return true;
}

// A number as the C library's IPv4 reader takes it: decimal, octal after a 0, hexadecimal after 0x.
bool isCNumber(QStringView label)
{
    if (label.startsWith(u"0x"_qs, Qt::CaseInsensitive)) {
        label = label.mid(2);
        for (const QChar c : label) {
            if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
                return false;
            }
        }
        return true;
    }
    if (label.isEmpty()) {
        return false;
    }
    for (const QChar c : label) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// The resolver reads "2130706478", "127.1", "0x7f.1" or "010.0.0.1" as IPv4 addresses that a
// person would not read that way: only the dotted quad of four decimal numbers from 0 to 255,
// without leading zeros, is taken as an address; any other all-numeric name is refused.
bool isNumericButNotDottedQuad(const QString& host)
{
    const QString name = host.endsWith(u'.') ? host.chopped(1) : host;
    const QStringList labels = name.split(u'.');
    if (labels.size() > 4) {
        return false;
    }
    for (const QString& label : labels) {
        if (!isCNumber(label)) {
            return false; // a name with a letter in it, looked up as a name
        }
    }
    if (labels.size() != 4 || host.endsWith(u'.')) {
        return true;
    }
    for (const QString& label : labels) {
        if (label.size() > 3 || (label.size() > 1 && label.startsWith(u'0')) || label.toInt() > 255
            || label.startsWith(u"0x"_qs, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

std::optional<quint16> parsePort(const QString& text)
{
    if (text.isEmpty() || text.size() > 5) {
        return std::nullopt;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
    }
    const int port = text.toInt();
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return quint16(port);
}

// An IPv6 address in its shortest form (RFC 5952), or nothing for other text.
std::optional<QString> ipv6Address(const QString& text)
{
    QUrl url;
    url.setHost(text, QUrl::StrictMode);
    if (!text.contains(u':') || !url.isValid() || !url.host().contains(u':')) {
        return std::nullopt;
    }
    return url.host();
}

// "[address]" or "[address]:port".
std::optional<ServerAddress> parseBracketed(const QString& text, ServerAddress::Problem* problem)
{
    const qsizetype close = text.indexOf(u']');
    const std::optional<QString> host = close > 0 ? ipv6Address(text.mid(1, close - 1)) : std::nullopt;
    const QString rest = close > 0 ? text.mid(close + 1) : QString();
    if (!host || (!rest.isEmpty() && !rest.startsWith(u':'))) {
        *problem = ServerAddress::Problem::BadName;
        return std::nullopt;
    }
    ServerAddress address;
    address.host = *host;
    if (!rest.isEmpty()) {
        const std::optional<quint16> port = parsePort(rest.mid(1));
        if (!port) {
            *problem = ServerAddress::Problem::BadPort;
            return std::nullopt;
        }
        address.port = *port;
    }
    return address;
}

} // namespace

std::optional<ServerAddress> ServerAddress::parse(const QString& text, Problem* problem)
{
    *problem = Problem::None;
    if (text.startsWith(u'[')) {
        return parseBracketed(text, problem);
    }
    // More than one colon: a bare IPv6 address, which cannot carry a port.
    if (text.count(u':') > 1) {
        const std::optional<QString> host = ipv6Address(text);
        if (!host) {
            *problem = Problem::BadName;
            return std::nullopt;
        }
        ServerAddress address;
        address.host = *host;
        return address;
    }
    ServerAddress address;
    QString host = text;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        host = text.left(colon);
        const std::optional<quint16> port = parsePort(text.mid(colon + 1));
        if (!port) {
            *problem = Problem::BadPort;
            return std::nullopt;
        }
        address.port = *port;
    }
    // QUrl::toAce turns a name beyond ASCII into its A-label and leaves an ASCII one as it is; it
    // answers nothing for what cannot be a name.
    const QString ace = QString::fromLatin1(QUrl::toAce(host));
    if (!isHostName(ace) || isNumericButNotDottedQuad(ace)) {
        *problem = Problem::BadName;
        return std::nullopt;
    }
    address.host = ace;
    return address;
}

bool ServerAddress::hasPort(const QString& text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        return false;
    }
    return text.startsWith(u'[') ? colon > 0 && text.at(colon - 1) == u']' : text.indexOf(u':') == colon;
}
