// One non-blocking TCP socket whose network events are posted to a notification window, following
// the rules of asynchronous select:
// - FD_CONNECT when a connect finishes, with the error in the high word when it failed (and then
//   nothing else);
// - FD_WRITE once connected, and again when the socket can take data after a send found it full;
// - FD_READ when data waits, and again after a recv that left data behind; no other FD_READ comes
//   until the program has called recv;
// - FD_CLOSE once, when the peer has closed and every byte before the close has been offered.
#pragma once

#include "platform/win32.h"

#include <QObject>

#include <memory>

struct sockaddr;
struct sockaddr_storage;
class QSocketNotifier;

namespace win32 {

class AsyncSocket final : public QObject
{
public:
    // Takes ownership of `fd`, a non-blocking TCP socket of the system's address family `family`.
    AsyncSocket(SOCKET handle, int fd, int family);
    ~AsyncSocket() override;

    int family() const { return m_family; }
    // Each returns 0 or a count, or -1 with the error code in `error`.
    int connectTo(const ::sockaddr& address, unsigned length, int& error);
    void select(HWND window, UINT message, LONG events);
    int receive(char* buffer, int length, int flags, int& error);
    int sendData(const char* buffer, int length, int& error);
    int localName(::sockaddr_storage& address, int& error) const;

private:
    enum class Phase { Idle, Connecting, Connected, Failed };

    void onReadable();
    void onWritable();
    void finishConnect();
    void offerPendingData();
    void notify(LONG event, int error = 0);
    void updateNotifiers();
    bool peekHasData() const;

    const SOCKET m_handle;
    const int m_fd;
    const int m_family;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;

    HWND m_window = 0;
    UINT m_message = 0;
    LONG m_events = 0;

    Phase m_phase = Phase::Idle;
    int m_connectError = 0;
    bool m_connectReported = false;
    bool m_readPosted = false;  // an FD_READ is out; the next comes after a recv
    bool m_writeWanted = false; // a send found the buffer full
    bool m_closePosted = false;
};

} // namespace win32
