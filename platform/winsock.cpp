// Windows Sockets over non-blocking POSIX TCP sockets. Socket handles are numbers from the handle
// table, never descriptors, so a stale handle can never reach a descriptor the system has reused.
#include "platform/async_lookup.h"
#include "platform/async_socket.h"
#include "platform/handles.h"
#include "platform/real_api.h"
#include "platform/socket_address.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// System headers after our own: glibc may define htons and friends as macros, which must not
// rewrite the member names of the platform interface.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

namespace win32 {

namespace {

constexpr std::uint16_t kHighestVersion = 0x0202;

thread_local int lastError = 0;

QHash<SOCKET, AsyncSocket*>& sockets()
{
    // Never destroyed: a socket left open at exit must not outlive Qt in a static destructor.
    static auto* table = new QHash<SOCKET, AsyncSocket*>;
    return *table;
}

AsyncSocket* socketOf(SOCKET s)
{
    AsyncSocket* socket = sockets().value(s, nullptr);
    if (socket == nullptr) {
        lastError = ENOTSOCK;
    }
    return socket;
}

int fail(int error)
{
    lastError = error;
    return SOCKET_ERROR;
}

// The last host entry handed out; it stays valid until the next lookup on this thread.
struct HostEntryStore {
    std::string name;
    std::vector<std::array<char, 4>> addresses;
    std::vector<char*> addressList;
    std::vector<char*> aliases {nullptr};
    HOSTENT entry;
};

} // namespace

int RealApi::WSAStartup(std::uint16_t wVersionRequested, WSADATA* lpWSAData)
{
    if (lpWSAData == nullptr) {
        return EFAULT;
    }
    *lpWSAData = WSADATA {};
    // The major number is the low byte, so versions compare with their bytes swapped.
    const auto order = [](std::uint16_t version) { return __builtin_bswap16(version); };
    lpWSAData->wVersion = order(wVersionRequested) < order(kHighestVersion) ? wVersionRequested
                                                                            : kHighestVersion;
    lpWSAData->wHighVersion = kHighestVersion;
    std::strncpy(lpWSAData->szDescription, "POSIX sockets", sizeof lpWSAData->szDescription - 1);
    std::strncpy(lpWSAData->szSystemStatus, "Running", sizeof lpWSAData->szSystemStatus - 1);
    return 0;
}

SOCKET RealApi::socket(int af, int type, int protocol)
{
    if ((af != kFamilyInet && af != kFamilyInet6) || type != SOCK_STREAM
        || (protocol != IPPROTO_TCP && protocol != 0)) {
        lastError = EAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    const int fd = ::socket(systemFamily(af), ::SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ::IPPROTO_TCP);
    if (fd < 0) {
        lastError = errno;
        return INVALID_SOCKET;
    }
    // Each small write goes out at once. A program that writes a command, or a message in parts,
    // and then waits for a reply would otherwise see a second small write held back by Nagle's
    // algorithm until the peer's delayed acknowledgement, some 40 ms on Linux.
    const int noDelay = 1;
    ::setsockopt(fd, ::IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    const SOCKET handle = newHandle();
    sockets().insert(handle, new AsyncSocket(handle, fd, systemFamily(af)));
    return handle;
}

int RealApi::connect(SOCKET s, const sockaddr* name, int namelen)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        return fail(EFAULT);
    }
    ::sockaddr_storage address;
    socklen_t length = 0;
    if (!toSystemAddress(name, namelen, address, length)) {
        return fail(name->sa_family == kFamilyInet || name->sa_family == kFamilyInet6 ? EFAULT
                                                                                      : EAFNOSUPPORT);
    }
    if (address.ss_family != socket->family()) {
        return fail(EAFNOSUPPORT);
    }
    int error = 0;
    const int result = socket->connectTo(reinterpret_cast<const ::sockaddr&>(address), length, error);
    return result == 0 ? 0 : fail(error);
}

int RealApi::getsockname(SOCKET s, sockaddr* name, int* namelen)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen == nullptr) {
        return fail(EFAULT);
    }
    ::sockaddr_storage address{};
    int error = 0;
    if (socket->localName(address, error) != 0) {
        return fail(error);
    }
    SOCKADDR_STORAGE local;
    const int length = fromSystemAddress(reinterpret_cast<const ::sockaddr*>(&address), local);
    if (length == 0 || *namelen < length) {
        return fail(EFAULT);
    }
    std::memcpy(name, &local, static_cast<std::size_t>(length));
    *namelen = length;
    return 0;
}

int RealApi::WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, LONG lEvent)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    socket->select(hWnd, wMsg, lEvent);
    return 0;
}

int RealApi::recv(SOCKET s, char* buf, int len, int flags)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (buf == nullptr || len < 0) {
        return fail(EFAULT);
    }
    int error = 0;
    const int count = socket->receive(buf, len, flags & (MSG_OOB | MSG_PEEK), error);
    if (count < 0) {
        return fail(error == EAGAIN ? EWOULDBLOCK : error);
    }
    return count;
}

int RealApi::send(SOCKET s, const char* buf, int len, int)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (buf == nullptr || len < 0) {
        return fail(EFAULT);
    }
    int error = 0;
    const int count = socket->sendData(buf, len, error);
    return count < 0 ? fail(error) : count;
}

int RealApi::closesocket(SOCKET s)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    sockets().remove(s);
    // Deleting it closes the descriptor and drops the notifications still queued for it.
    delete socket;
    return 0;
}

const HOSTENT* RealApi::gethostbyname(const char* name)
{
    thread_local HostEntryStore store;
    if (name == nullptr || *name == '\0' || isSpecialUseInvalidName(name)) {
        return nullptr;
    }
    ::addrinfo hints {};
    hints.ai_family = PF_INET;
    hints.ai_socktype = ::SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    ::addrinfo* found = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
        return nullptr;
    }
    store.name = found->ai_canonname != nullptr ? found->ai_canonname : name;
    store.addresses.clear();
    for (const ::addrinfo* it = found; it != nullptr; it = it->ai_next) {
        std::array<char, 4> address {};
        std::memcpy(address.data(), &reinterpret_cast<const ::sockaddr_in*>(it->ai_addr)->sin_addr, 4);
        if (std::find(store.addresses.begin(), store.addresses.end(), address) == store.addresses.end()) {
            store.addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);

    store.addressList.clear();
    for (auto& address : store.addresses) {
        store.addressList.push_back(address.data());
    }
    store.addressList.push_back(nullptr);
    store.entry.h_name = store.name.data();
    store.entry.h_aliases = store.aliases.data();
    store.entry.h_addrtype = AF_INET;
    store.entry.h_length = 4;
    store.entry.h_addr_list = store.addressList.data();
    return &store.entry;
}

std::uint32_t RealApi::inet_addr(const char* cp)
{
    // Exactly four decimal numbers; anything else is not an address.
    ::in_addr address {};
    if (cp == nullptr || ::inet_pton(PF_INET, cp, &address) != 1) {
        return INADDR_NONE;
    }
    return address.s_addr;
}

int RealApi::InetPtonA(int Family, const char* pszAddrString, void* pAddrBuf)
{
    if (Family != kFamilyInet && Family != kFamilyInet6) {
        lastError = EAFNOSUPPORT;
        return SOCKET_ERROR;
    }
    if (pszAddrString == nullptr || pAddrBuf == nullptr) {
        return fail(EFAULT);
    }
    return ::inet_pton(systemFamily(Family), pszAddrString, pAddrBuf) == 1 ? 1 : 0;
}

const char* RealApi::InetNtopA(int Family, const void* pAddr, char* pStringBuf, std::size_t StringBufSize)
{
    const bool known = Family == kFamilyInet || Family == kFamilyInet6;
    if (!known || pAddr == nullptr || pStringBuf == nullptr) {
        lastError = known ? EFAULT : EAFNOSUPPORT;
        return nullptr;
    }
    const char* text =
        ::inet_ntop(systemFamily(Family), pAddr, pStringBuf, static_cast<socklen_t>(StringBufSize));
    if (text == nullptr) {
        lastError = errno;
    }
    return text;
}

std::uint16_t RealApi::htons(std::uint16_t hostshort)
{
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap16(hostshort);
    } else {
        return hostshort;
    }
}

int RealApi::WSAGetLastError()
{
    return lastError;
}

} // namespace win32
