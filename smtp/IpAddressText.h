// An IP address as text for people ("192.0.2.1", "2001:db8::1"): plain formatting, apart from the
// platform's socket calls so that their recorded order is not touched.
#pragma once

#include <QString>

// `bytes` holds 4 bytes of an IPv4 or 16 of an IPv6 address, in network order.
QString ipAddressText(bool ipv6, const void* bytes);
