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

} // namespace

std::optional<ServerAddress> ServerAddress::parse(const QString& text, Problem* problem)
{
    *problem = Problem::None;
    ServerAddress address;
    QString host = text;
    const qsizetype colon = text.indexOf(u':');
    if (colon >= 0) {
        if (text.indexOf(u':', colon + 1) >= 0) {
            *problem = Problem::BadName;
            return std::nullopt;
        }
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
    if (!isHostName(ace)) {
        *problem = Problem::BadName;
        return std::nullopt;
    }
    address.host = ace;
    return address;
}
