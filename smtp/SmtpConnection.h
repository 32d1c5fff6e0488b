// The connection under the SMTP dialogue: the lookup, the addresses tried, the socket and its
// notification window, TLS as a byte filter, and writing out. It runs on the GUI thread from the
// socket's notifications and reports to its listener (the dialogue), which decides what each event
// means for the send and closes the connection when the send ends.
//
// The socket procedures (prc...) make the platform calls in the order the program has always made
// them; helpers of our own use plain verbs.
#pragma once

#include "platform/win32.h"
#include "smtp/SmtpConnectionListener.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class SmtpConnection
{
public:
    explicit SmtpConnection(SmtpConnectionListener& listener);
    ~SmtpConnection();
    SmtpConnection(const SmtpConnection&) = delete;
    SmtpConnection& operator=(const SmtpConnection&) = delete;

    // Closes the previous connection's socket and starts one to `strHost` (a dotted IPv4 address, an
    // IPv6 address or a name, which is looked up off the GUI thread) on `intPort`.
    void prcConnectServer(const QString& strHost, int intPort);
    // Destroys the notification window and closes the socket; the handles keep their values.
    void prcCloseConnection();

    // Gives up on the address being connected to and tries the next one, as a failed connect does.
    void giveUpOnAddress(int intError);
    // Whether the connect under way is to the last of the server's addresses.
    bool triesLastAddress() const { return m_nextAddress >= m_addresses.size(); }

    // Starts TLS on the open connection: `host` as typed is what the certificate must name.
    void startTls(const QString& host, const QString& caFile);
    bool tlsRuns() const { return m_tls != nullptr; }
    // Hands the socket the ciphertext still waiting for it (nothing in clear).
    void sendPendingCiphertext();
    bool hasPendingCiphertext() const;

    // Plain text for the server: straight to the socket in clear, through the filter under TLS.
    // Returns how many bytes were taken, or a negative value when none were.
    qint64 writeOut(const char* data, qint64 size);
    // Asks for connectionContinue() on a later turn of the event loop; dropped with the window.
    void continueLater();

    // Whether bytes wait on the socket that nobody has read yet.
    bool hasUnreadBytes() const;
    // The address literal of the connection's local end, "[192.0.2.10]" (RFC 5321 4.1.3).
    QString localAddressLiteral() const;
    // The address now being connected to, as text.
    const QString& peer() const { return m_peer; }
    // Counts connections: a caller that finds it changed after a call knows its connection is gone.
    std::uint64_t generation() const { return m_generation; }

    // The handles of the current or last connection (kept after it closes, as the platform's
    // programs keep them).
    std::int32_t socketHandle() const { return lngSocket; }
    std::int32_t socketWindow() const { return lngSocketWindow; }
    std::int32_t winsockMessage() const { return lngWinsockMessage; }

    // The socket procedures, public for the tests of their call order.
    static win32::LRESULT SocketWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                           win32::LPARAM lParam);
    // The IPv4 address of a dotted address in network byte order, or -1 for any other text (a name
    // is looked up asynchronously instead).
    static std::int32_t prcResolveHost(const QString& strHost);
    // The low 16 bits of a value from 0 to 65535, as a signed number; OverflowError outside that range.
    static std::int16_t prcPortToInteger(const std::int32_t& lngValue);

private:
    win32::HWND prcCreateSocketWindow();
    void forget();
    // Connects where the host is an IPv6 address, and says whether it was one.
    bool connectIpv6Address();
    void lookUpHost();
    // Tries the next of the addresses the host has.
    void connectNext();
    void onSocketMessage(win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam);
    void onLookupAnswer(win32::HANDLE hLookup, win32::LPARAM lParam);
    void onReadable();
    void onConnectFailed(int intError);
    void onClosedByServer();
    void driveHandshake();
    void readDecrypted();
    void failTls();
    void note(const QString& text);
    QString ipAddressText(const win32::SOCKADDR_STORAGE& address) const;

    SmtpConnectionListener& m_listener;
    QString m_host;
    int m_port = 0;

    std::int32_t lngSocket = 0;         // socket of the current or last connection
    std::int32_t lngWinsockMessage = 0; // the registered message that carries socket events
    std::int32_t lngSocketWindow = 0;   // notification window of the current or last connection
    std::uint64_t m_generation = 0;

    // The name lookup under way (0 for none) and the buffer its answer is laid out in.
    static constexpr int kLookupAnswerBytes = 2048;
    win32::HANDLE m_lookup = 0;
    alignas(win32::ADDRINFOA) char m_lookupAnswer[kLookupAnswerBytes] = {};
    // The server's addresses in the order they are tried, and the next one to try.
    std::vector<win32::SOCKADDR_STORAGE> m_addresses;
    std::size_t m_nextAddress = 0;
    QString m_peer;

    // Null while the connection is in clear.
    std::unique_ptr<TlsFilter> m_tls;
    // From startTls until the handshake is done: what the server sends belongs to the handshake.
    bool m_handshaking = false;
};
