#include "platform/lookup_answer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace win32 {

namespace {

int addressLength(const SOCKADDR_STORAGE& address)
{
    return address.ss_family == AF_INET6 ? int(sizeof(sockaddr_in6)) : int(sizeof(sockaddr_in));
}

// Bytes to skip from `at` so that an ADDRINFOA placed there is aligned.
int paddingAt(const char* at)
{
    const auto misalignment = reinterpret_cast<std::uintptr_t>(at) % alignof(ADDRINFOA);
    return misalignment == 0 ? 0 : int(alignof(ADDRINFOA) - misalignment);
}

} // namespace

int layOutAnswer(const std::vector<SOCKADDR_STORAGE>& addresses, int socktype, int protocol, char* buf,
                 int buflen)
{
    if (buf == nullptr || buflen <= 0) {
        return 0;
    }
    int used = 0;
    ADDRINFOA* previous = nullptr;
    for (const SOCKADDR_STORAGE& address : addresses) {
        const int start = used + paddingAt(buf + used);
        const int length = addressLength(address);
        const int end = start + int(sizeof(ADDRINFOA)) + length;
        if (end > buflen) {
            break;
        }
        char* const addressBytes = buf + start + sizeof(ADDRINFOA);
        std::memcpy(addressBytes, &address, static_cast<std::size_t>(length));
        auto* entry = new (buf + start) ADDRINFOA;
        entry->ai_family = address.ss_family;
        entry->ai_socktype = socktype;
        entry->ai_protocol = protocol;
        entry->ai_addrlen = static_cast<std::size_t>(length);
        entry->ai_addr = reinterpret_cast<sockaddr*>(addressBytes);
        if (previous != nullptr) {
            previous->ai_next = entry;
        }
        previous = entry;
        used = end;
    }
    return used;
}

} // namespace win32
