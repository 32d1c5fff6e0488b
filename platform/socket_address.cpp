/*
 * Converts socket addresses between the platform's Windows-layout structs and family numbers and
 * the system's POSIX ones, in both directions. Only IPv4 and IPv6 are converted: ports, addresses,
 * flow info and scope ids are copied as they are, in network byte order, while the family field is
 * renumbered.
 */
#include "platform/socket_address.h"

#include <cstring>
#include <netinet/in.h>

namespace win32 {

// Maps a platform family to the system's PF_ value. For example, kFamilyInet6 (23) gives PF_INET6,
// and any unlisted number gives -1.
int systemFamily(int family)
{
    switch (family) {
    case kFamilyUnspec:
        return PF_UNSPEC;
    case kFamilyInet:
        return PF_INET;
    case kFamilyInet6:
        return PF_INET6;
    default:
        return -1;
    }
}

bool toSystemAddress(const sockaddr* name, int namelen, ::sockaddr_storage& address, socklen_t& length)
{
    // Zeroed before any check, so a false return leaves no stale bytes; length is written only on
    // success.
    address = ::sockaddr_storage{};
    if (name == nullptr) {
        return false;
    }
    // The family is read alone first: it says how many bytes the caller passed.
    std::uint16_t family = 0;
    std::memcpy(&family, name, sizeof family);
    // A sockaddr_in needs 16 bytes, so family 2 with namelen 8 falls through to false.
    if (family == kFamilyInet && namelen >= static_cast<int>(sizeof(sockaddr_in))) {
        sockaddr_in in;
        std::memcpy(&in, name, sizeof in);
        auto& out = reinterpret_cast<::sockaddr_in&>(address);
        out.sin_family = PF_INET;
        out.sin_port = in.sin_port;
        out.sin_addr.s_addr = in.sin_addr.s_addr;
        length = sizeof(::sockaddr_in);
        return true;
    }
    if (family == kFamilyInet6 && namelen >= static_cast<int>(sizeof(sockaddr_in6))) {
        sockaddr_in6 in;
        std::memcpy(&in, name, sizeof in);
        auto& out = reinterpret_cast<::sockaddr_in6&>(address);
        out.sin6_family = PF_INET6;
        out.sin6_port = in.sin6_port;
        out.sin6_flowinfo = in.sin6_flowinfo;
        std::memcpy(&out.sin6_addr, in.sin6_addr.u.Byte, 16);
        out.sin6_scope_id = in.sin6_scope_id;
        length = sizeof(::sockaddr_in6);
        return true;
    }
    return false;
}

// `address` is read without a null check, so it must point at a readable system address.
int fromSystemAddress(const ::sockaddr* address, SOCKADDR_STORAGE& name)
{
    // Zeroing keeps the bytes past the returned length (112 of 128 for IPv4) at zero; another
    // family returns 0 with `name` all zero.
    name = SOCKADDR_STORAGE{};
    if (address->sa_family == PF_INET) {
        const auto& in = *reinterpret_cast<const ::sockaddr_in*>(address);
        sockaddr_in out;
        out.sin_family = kFamilyInet;
        out.sin_port = in.sin_port;
        out.sin_addr.s_addr = in.sin_addr.s_addr;
        std::memcpy(&name, &out, sizeof out);
        return sizeof out;
    }
    if (address->sa_family == PF_INET6) {
        const auto& in = *reinterpret_cast<const ::sockaddr_in6*>(address);
        sockaddr_in6 out;
        out.sin6_family = kFamilyInet6;
        out.sin6_port = in.sin6_port;
        out.sin6_flowinfo = in.sin6_flowinfo;
        std::memcpy(out.sin6_addr.u.Byte, &in.sin6_addr, 16);
        out.sin6_scope_id = in.sin6_scope_id;
        std::memcpy(&name, &out, sizeof out);
        return sizeof out;
    }
    return 0;
}

} // namespace win32
