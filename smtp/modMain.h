// The SMTP client: one connection to port 25 of the server, its socket notifications arriving as
// messages to a hidden notification window, and the step-by-step dialogue that sends one message.
// Everything runs on the GUI thread.
#pragma once

#include "platform/win32.h"

#include <QString>

#include <cstdint>

class SmtpHost;

namespace modMain {

// Socket of the current or last connection.
extern std::int32_t lngSocket;
// Number of the registered message that carries socket events.
extern std::int32_t lngWinsockMessage;
// Notification window of the current or last connection.
extern std::int32_t lngSocketWindow;
// Dialogue step: 0 waiting for the greeting, 1 HELO sent, 2 MAIL FROM, 3 RCPT TO, 4 DATA,
// 5 message content, 6 QUIT.
extern std::int32_t lngSmtpStep;

// The compose window the dialogue reads its fields from and reports to.
void setHost(SmtpHost* host);
SmtpHost* host();

// Starts a send to port 25 of strServer (a host name or dotted IPv4 address, trimmed by the caller).
// A previous connection is closed first.
void prcConnectServer(const QString& strServer);
// Ends the connection: the notification window goes first, then the socket.
void prcCloseConnection();
// Queues the text as UTF-8 and writes what the socket takes now; FD_WRITE writes the rest.
void prcSendData(const QString& strData);
// Handles one complete reply of the server.
void prcProcessReply(const QString& strReply);

win32::HWND prcCreateSocketWindow();
win32::LRESULT SocketWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                win32::LPARAM lParam);
// The IPv4 address in network byte order, or -1 when the name cannot be resolved.
std::int32_t prcResolveHost(const QString& strHost);
// The low 16 bits of a value from 0 to 65535, as a signed number; OverflowError outside that range.
std::int16_t prcPortToInteger(const std::int32_t& lngValue);

// Back to the state at program start, for tests: the four variables zero and nothing queued.
void resetForTests();

} // namespace modMain
