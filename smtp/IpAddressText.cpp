#include "smtp/IpAddressText.h"

#include <arpa/inet.h>

QString ipAddressText(bool ipv6, const void* bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof text) == nullptr) {
        return QStringLiteral("(an address)");
    }
    return QString::fromLatin1(text);
}
