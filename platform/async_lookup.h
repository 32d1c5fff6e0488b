// Name lookups that never hold the GUI thread, after the asynchronous lookups of the platform the
// program was written for: each runs getaddrinfo on a detached thread of its own, and its answer
// comes back to the GUI thread as a message to the window that asked.
//
// A lookup cannot be cancelled, so its thread owns everything it works with and touches nothing of
// the program's: the caller's buffer is written on the GUI thread as the answer is delivered, and
// only while the window lives. A program that ends during a lookup exits at once; the thread's
// late answer is dropped unposted once the application object is gone.
#pragma once

#include "platform/win32.h"

#include <QObject>

namespace win32 {

class AsyncLookups final : public QObject
{
public:
    // Made on the GUI thread by the first lookup.
    static AsyncLookups& instance();

    HANDLE start(HWND hWnd, UINT wMsg, const char* node, const char* service, const ADDRINFOA* hints,
                 char* buf, int buflen);

protected:
    void customEvent(QEvent* event) override;

private:
    AsyncLookups();
};

// RFC 6761 6.4: names under "invalid." never resolve, and resolver libraries should say so without
// asking a name server.
bool isSpecialUseInvalidName(const char* name);

} // namespace win32
