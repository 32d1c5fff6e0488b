// The answer of a name lookup, and how it is handed to the program: as a chain of ADDRINFOA laid
// out in the program's own buffer, the way the platform's asynchronous lookups fill the caller's
// buffer.
#pragma once

#include "platform/win32.h"

#include <vector>

namespace win32 {

struct LookupAnswer
{
    std::vector<SOCKADDR_STORAGE> addresses; // in the order they came
    int error = 0;                           // WSAHOST_NOT_FOUND and friends when there is none
};

// Lays the addresses out in buf, each an ADDRINFOA followed by its address, linked in order; those
// that do not fit are left off the end. Returns the bytes used: 0 when not even one fits.
int layOutAnswer(const std::vector<SOCKADDR_STORAGE>& addresses, int socktype, int protocol, char* buf,
                 int buflen);

} // namespace win32
