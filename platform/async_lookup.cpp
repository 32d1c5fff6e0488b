#include "platform/async_lookup.h"

#include "platform/handles.h"
#include "platform/lookup_answer.h"
#include "platform/notification_windows.h"
#include "platform/real_api.h"
#include "platform/socket_address.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {
// The platform's flag values, named before the system's macros of the same names take them over.
constexpr int kNumericHostFlag = win32::AI_NUMERICHOST;
constexpr int kAddrConfigFlag = win32::AI_ADDRCONFIG;
} // namespace

#include <netdb.h>
#include <netinet/in.h>

namespace win32 {

namespace {

// One lookup: what its thread needs, owned by it, and where the answer goes.
struct Request
{
    HANDLE handle = 0;
    HWND window = 0;
    UINT message = 0;
    std::string node;
    std::string service;
    bool hasService = false;
    ADDRINFOA hints;
    // The caller's buffer: written on the GUI thread only, at delivery.
    char* buf = nullptr;
    int buflen = 0;
    LookupAnswer answer;
};

class AnswerEvent final : public QEvent
{
public:
    explicit AnswerEvent(std::unique_ptr<Request> request)
        : QEvent(eventType())
        , request(std::move(request))
    {
    }

    static QEvent::Type eventType()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    const std::unique_ptr<Request> request;
};

// Where finished lookups post their answers. Never destroyed, since a lookup may finish after
// everything else has gone; closed when the application object goes, after which answers are
// dropped on their thread.
struct Gate
{
    std::mutex mutex;
    QObject* receiver = nullptr;
};

Gate& gate()
{
    static auto* theGate = new Gate;
    return *theGate;
}

void closeGate()
{
    const std::lock_guard lock(gate().mutex);
    gate().receiver = nullptr;
}

int lookupError(int code)
{
    switch (code) {
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    default:
        return WSANO_RECOVERY;
    }
}

::addrinfo systemHints(const ADDRINFOA& hints)
{
    ::addrinfo result{};
    result.ai_family = std::max(systemFamily(hints.ai_family), 0);
    result.ai_socktype = hints.ai_socktype == SOCK_STREAM ? ::SOCK_STREAM : 0;
    result.ai_protocol = hints.ai_protocol == IPPROTO_TCP ? ::IPPROTO_TCP : 0;
    result.ai_flags = ((hints.ai_flags & kNumericHostFlag) != 0 ? AI_NUMERICHOST : 0)
        | ((hints.ai_flags & kAddrConfigFlag) != 0 ? AI_ADDRCONFIG : 0);
    return result;
}

LookupAnswer resolve(const Request& request)
{
    LookupAnswer answer;
    if (request.node.empty() || isSpecialUseInvalidName(request.node.c_str())) {
        answer.error = WSAHOST_NOT_FOUND;
        return answer;
    }
    const ::addrinfo hints = systemHints(request.hints);
    ::addrinfo* found = nullptr;
    const int code = ::getaddrinfo(request.node.c_str(),
                                   request.hasService ? request.service.c_str() : nullptr, &hints, &found);
    if (code != 0) {
        answer.error = lookupError(code);
        return answer;
    }
    for (const ::addrinfo* it = found; it != nullptr; it = it->ai_next) {
        SOCKADDR_STORAGE address;
        if (fromSystemAddress(it->ai_addr, address) == 0) {
            continue;
        }
        const bool known =
            std::any_of(answer.addresses.begin(), answer.addresses.end(), [&](const auto& other) {
                return std::memcmp(&other, &address, sizeof address) == 0;
            });
        if (!known) {
            answer.addresses.push_back(address);
        }
    }
    ::freeaddrinfo(found);
    if (answer.addresses.empty()) {
        answer.error = WSANO_DATA;
    }
    return answer;
}

void lookUp(std::unique_ptr<Request> request)
{
    request->answer = resolve(*request);
    const std::lock_guard lock(gate().mutex);
    if (gate().receiver != nullptr) {
        QCoreApplication::postEvent(gate().receiver, new AnswerEvent(std::move(request)));
    }
}

} // namespace

bool isSpecialUseInvalidName(const char* name)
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

AsyncLookups::AsyncLookups()
{
    const std::lock_guard lock(gate().mutex);
    gate().receiver = this;
    qAddPostRoutine(closeGate);
}

AsyncLookups& AsyncLookups::instance()
{
    // Never deleted: answers may still be on their way to it while the program ends.
    static auto* lookups = new AsyncLookups;
    return *lookups;
}

HANDLE AsyncLookups::start(HWND hWnd, UINT wMsg, const char* node, const char* service,
                           const ADDRINFOA* hints, char* buf, int buflen)
{
    if (node == nullptr || buf == nullptr || buflen <= 0) {
        return 0;
    }
    auto request = std::make_unique<Request>();
    request->handle = newHandle();
    request->window = hWnd;
    request->message = wMsg;
    request->node = node;
    request->hasService = service != nullptr;
    request->service = service != nullptr ? service : "";
    if (hints != nullptr) {
        request->hints.ai_flags = hints->ai_flags;
        request->hints.ai_family = hints->ai_family;
        request->hints.ai_socktype = hints->ai_socktype;
        request->hints.ai_protocol = hints->ai_protocol;
    }
    request->buf = buf;
    // The reply word has 16 bits for the answer's length.
    request->buflen = std::min(buflen, 0xFFFF);
    const HANDLE handle = request->handle;
    try {
        std::thread(lookUp, std::move(request)).detach();
    } catch (const std::system_error&) {
        return 0;
    }
    return handle;
}

void AsyncLookups::customEvent(QEvent* event)
{
    if (event->type() != AnswerEvent::eventType()) {
        return;
    }
    const Request& request = *static_cast<AnswerEvent*>(event)->request;
    // A window destroyed in the meantime has dropped its messages; its buffer may be gone too.
    if (!NotificationWindows::instance().isLive(request.window)) {
        return;
    }
    const LookupAnswer& answer = request.answer;
    const int bytes = layOutAnswer(answer.addresses, request.hints.ai_socktype, request.hints.ai_protocol,
                                   request.buf, request.buflen);
    const int error = answer.error != 0 ? answer.error : (bytes == 0 ? WSANO_RECOVERY : 0);
    NotificationWindows::instance().send(request.window, request.message, request.handle,
                                         WSAMAKEASYNCREPLY(bytes, error));
}

HANDLE RealApi::WSAAsyncGetAddrInfo(HWND hWnd, UINT wMsg, const char* pNodeName, const char* pServiceName,
                                    const ADDRINFOA* pHints, char* buf, int buflen)
{
    return AsyncLookups::instance().start(hWnd, wMsg, pNodeName, pServiceName, pHints, buf, buflen);
}

} // namespace win32
