// Windows Sockets over non-blocking POSIX TCP sockets. Socket handles are numbers from the handle
// table, never descriptors, so a stale handle can never reach a descriptor the system has reused.
#include "platform/async_socket.h"
#include "platform/handles.h"
#include "platform/real_api.h"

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
    if (af != AF_INET || type != SOCK_STREAM || (protocol != IPPROTO_TCP && protocol != 0)) {
        lastError = EAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    const int fd = ::socket(PF_INET, ::SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ::IPPROTO_TCP);
    if (fd < 0) {
        lastError = errno;
        return INVALID_SOCKET;
    }
    const SOCKET handle = newHandle();
    sockets().insert(handle, new AsyncSocket(handle, fd));
    return handle;
}

int RealApi::connect(SOCKET s, const sockaddr_in* name, int namelen)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen < static_cast<int>(sizeof(sockaddr_in))) {
        return fail(EFAULT);
    }
    if (name->sin_family != AF_INET) {
        return fail(EAFNOSUPPORT);
    }
    ::sockaddr_in address {};
    address.sin_family = PF_INET;
    address.sin_port = name->sin_port;
    address.sin_addr.s_addr = name->sin_addr.s_addr;
    int error = 0;
    const int result = socket->connectTo(address, error);
    return result == 0 ? 0 : fail(error);
}

int RealApi::getsockname(SOCKET s, sockaddr_in* name, int* namelen)
{
    AsyncSocket* socket = socketOf(s);
    if (socket == nullptr) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || namelen == nullptr || *namelen < static_cast<int>(sizeof(sockaddr_in))) {
        return fail(EFAULT);
    }
    ::sockaddr_in address {};
    int error = 0;
    if (socket->localName(address, error) != 0) {
        return fail(error);
    }
    *name = sockaddr_in {};
    name->sin_family = AF_INET;
    name->sin_port = address.sin_port;
    name->sin_addr.s_addr = address.sin_addr.s_addr;
    *namelen = sizeof(sockaddr_in);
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

// RFC 6761 6.4: names under "invalid." never resolve, and resolver libraries should say so without
// asking a name server. glibc asks anyway, which costs the resolver's time-outs where there is no
// network; answering here keeps a deliberately unresolvable name instant.
static bool isSpecialUseInvalidName(const char* name)
{
    std::string text(name);
    while (!text.empty() && text.back() == '.') {
        text.pop_back();
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    constexpr std::string_view label = "invalid";
    if (text.size() < label.size() || text.compare(text.size() - label.size(), label.size(), label) != 0) {
        return false;
    }
    return text.size() == label.size() || text[text.size() - label.size() - 1] == '.';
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
