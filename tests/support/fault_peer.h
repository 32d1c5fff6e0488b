// A raw TCP server on a loopback address for faults that a well-behaved server never shows on
// demand: a reset in the middle of the data, a reader far slower than the sender, a second client
// straight after the first. It accepts connections one after another on a thread of its own and
// runs the session function on each, so a session may wait while the program under test goes on
// running on the GUI thread. The destructor ends a waiting session and joins the thread.
#pragma once

#include "fault_connection.h"
#include "loopback_addresses.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

class FaultPeer
{
public:
    // `index` counts the connections from 0.
    using Session = std::function<void(FaultConnection& connection, int index)>;

    explicit FaultPeer(Session session);
    ~FaultPeer();
    FaultPeer(const FaultPeer&) = delete;
    FaultPeer& operator=(const FaultPeer&) = delete;

    // Listens on address:port; false when that is not possible (port 25 needs root). A receive
    // buffer size above 0 is set on the listening socket first, so that every accepted connection
    // starts with it and the window it advertises is small from the first byte.
    bool listen(const char* address, quint16 port = loopback::kPort, int receiveBufferBytes = 0);

    // How many sessions have returned.
    int sessionsEnded() const { return m_sessionsEnded; }

private:
    void run();

    Session m_session;
    int m_listenFd = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_sessionsEnded{0};
    std::thread m_thread;
};
