// Socket addresses between the platform's form (win32::sockaddr_in, sockaddr_in6, family numbers
// of Windows) and the system's. Only AF_INET and AF_INET6 exist on either side.
#pragma once

#include "platform/win32.h"

namespace win32 {
// The platform's family numbers, under names that the system's macros (AF_INET6 and friends) leave
// alone in the files that include the system's headers too.
constexpr int kFamilyUnspec = AF_UNSPEC;
constexpr int kFamilyInet = AF_INET;
constexpr int kFamilyInet6 = AF_INET6;
static_assert(kFamilyInet6 == 23, "the system's AF_INET6 took the platform's name");
} // namespace win32

#include <sys/socket.h>

namespace win32 {

// The system's form of `name`; false for another family or a length too short for the family.
bool toSystemAddress(const sockaddr* name, int namelen, ::sockaddr_storage& address, socklen_t& length);
// The platform's form of a system address, and its length; 0 for another family.
int fromSystemAddress(const ::sockaddr* address, SOCKADDR_STORAGE& name);
// The system's family number for one of the platform's; -1 for none.
int systemFamily(int family);

} // namespace win32
