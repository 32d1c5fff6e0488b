// The socket layer against real loopback connections: a plain POSIX peer on 127.0.0.1 plays the
// server, and the notifications arrive through the real event loop.
#include "platform/lookup_answer.h"
#include "platform/win32.h"

#include <QByteArray>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#undef htons

namespace {

// Milliseconds; the limit for every wait, poll and accept in this file.
constexpr int kWait = 5000;
// INADDR_NONE is also a system macro, so the test names the value itself.
constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// One socket notification: the socket comes from wParam, and the code and error from the low and
// high words of lParam.
struct Event {
    win32::SOCKET socket;
    int code;
    int error;
};

// Shared between the window procedure and the tests; SetUp clears it, since it outlives each test.
std::vector<Event> events;
// What the test wants done inside the window procedure, as the program would do it.
std::function<void(const Event&)> onEvent;
// Registered in SetUp; messages the procedure gets with any other number are ignored.
win32::UINT socketMessage = 0;

win32::LRESULT recordingProc(win32::HWND, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (msg != socketMessage) {
        return 0;
    }
    // Splits lParam: the low 16 bits are the event code, the next 16 bits the error.
    const Event event {wParam, lParam & 0xFFFF, (lParam >> 16) & 0xFFFF};
    events.push_back(event);
    // Runs after the event is logged, so a handler sees its own event already in the list.
    if (onEvent) {
        onEvent(event);
    }
    return 0;
}

// The event codes in the order they were delivered.
std::vector<int> codes()
{
    std::vector<int> result;
    for (const Event& e : events) {
        result.push_back(e.code);
    }
    return result;
}

int countOf(int code)
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [code](const Event& e) { return e.code == code; }));
}

// A listening POSIX socket on 127.0.0.1 with an ephemeral port; accepts one peer.
class Peer
{
public:
    // A receive buffer above 0 is set on the listener before bind; 0 keeps the system default.
    explicit Peer(int receiveBuffer = 0)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            // Inherited by the accepted socket, so the peer's window stays small.
            ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        ::sockaddr_in address {};
        // The rest of the address is zero, so the port is 0 and bind picks a free one; getsockname
        // below reads it back.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<::sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<::sockaddr*>(&address), &size);
        // Converted from network to host order for the layer's connect.
        port = ntohs(address.sin_port);
    }
    ~Peer()
    {
        closePeer();
        ::close(listener);
    }

    // Waits up to kWait for a pending connection; false on timeout or a failed accept.
    bool accept()
    {
        pollfd p {listener, POLLIN, 0};
        if (::poll(&p, 1, kWait) != 1) {
            return false;
        }
        fd = ::accept(listener, nullptr, nullptr);
        return fd >= 0;
    }
    // Loops until every byte is written; the ASSERT returns from this function and marks the test
    // as failed if a write makes no progress.
    void write(const QByteArray& data)
    {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
            ASSERT_GT(n, 0);
            done += n;
        }
    }
    // Reads what is waiting without blocking.
    QByteArray readAvailable()
    {
        QByteArray result;
        char buffer[65536];
        ssize_t n = 0;
        // The loop stops when recv answers 0 at end of stream or -1 when nothing more is waiting.
        while ((n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            result.append(buffer, n);
        }
        return result;
    }
    // Safe to call twice: fd is set to -1 once closed, and the destructor calls it again.
    void closePeer()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    int listener = -1;
    int fd = -1;
    std::uint16_t port = 0;
};

// The layer's own address type, filled with the layer's htons and inet_addr so both fields are in
// network order.
win32::sockaddr_in loopback(std::uint16_t port)
{
    win32::sockaddr_in address;
    address.sin_family = 2;
    address.sin_port = win32::htons(port);
    address.sin_addr.s_addr = win32::inet_addr("127.0.0.1");
    return address;
}

// Bytes cycling through a..z, so lost, duplicated or reordered data makes the comparison fail.
QByteArray pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = static_cast<char>('a' + i % 26);
    }
    return data;
}

// Opens a socket and its notification window the way the program does, and connects it.
class WinsockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        events.clear();
        // Cleared too, since the handler of a previous test may have captured that test's objects.
        onEvent = nullptr;
        win32::WSADATA data;
        win32::WSAStartup(0x0202, &data);
        // The same name gives the same number across tests.
        socketMessage = win32::RegisterWindowMessageA("platform_tests.WinsockMessage");
        window = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        // Every message to the window now goes to recordingProc.
        win32::SetWindowLongA(window, win32::GWL_WNDPROC, &recordingProc);
        s = win32::socket(2, 1, 6);
        ASSERT_NE(s, win32::INVALID_SOCKET);
        // Notifications for the socket come to the window with the registered message.
        win32::WSAAsyncSelect(s, window, socketMessage, 63);
    }
    void TearDown() override
    {
        onEvent = nullptr;
        // The socket is closed before its window is destroyed.
        win32::closesocket(s);
        win32::DestroyWindow(window);
    }

    void connectTo(std::uint16_t port)
    {
        const win32::sockaddr_in address = loopback(port);
        // The result is not checked: whether the connect succeeds is reported later by FD_CONNECT.
        win32::connect(s, &address, 16);
    }
    // Receives as the program does: one recv of at most 8192 bytes per FD_READ.
    void receiveOnRead(QByteArray& into, std::vector<int>* sizes = nullptr)
    {
        // Captures `into` and `sizes` by reference, so both must outlive the test's waits; each
        // FD_READ gets exactly one recv.
        onEvent = [this, &into, sizes](const Event& e) {
            if (e.code != win32::FD_READ) {
                return;
            }
            char buffer[8192];
            // One recv of at most the buffer's 8192 bytes, even if more is waiting.
            const int n = win32::recv(s, buffer, sizeof buffer, 0);
            // Every result is recorded, including 0 or an error, so a notification that found no
            // data shows up in the sizes.
            if (sizes != nullptr) {
                sizes->push_back(n);
            }
            if (n > 0) {
                into.append(buffer, n);
            }
        };
    }

    win32::HWND window = 0;
    win32::SOCKET s = 0;
};

TEST_F(WinsockTest, ConnectThenWriteThenReadInOrder)
{
    Peer peer;
    connectTo(peer.port);
    // The greeting is already waiting before the first notification is dispatched.
    ASSERT_TRUE(peer.accept());
    // Written right after the accept and before the event loop runs, so the reply waits in the
    // socket before the notifications are handled.
    peer.write("220 ready\r\n");
    QByteArray received;
    receiveOnRead(received);

    ASSERT_TRUE(QTest::qWaitFor([&] { return received == "220 ready\r\n"; }, kWait));
    // Connect, then write, then read, each once, and all with no error.
    EXPECT_EQ(codes(), (std::vector<int> {win32::FD_CONNECT, win32::FD_WRITE, win32::FD_READ}));
    for (const Event& e : events) {
        EXPECT_EQ(e.socket, s);
        EXPECT_EQ(e.error, 0);
    }

    const QByteArray helo = "HELO me\r\n";
    // send answers the number of bytes it accepted.
    EXPECT_EQ(win32::send(s, helo.constData(), static_cast<int>(helo.size()), 0), helo.size());
    QByteArray atPeer;
    // Accumulates, since one non-blocking read may see only part of what was sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { atPeer += peer.readAvailable(); return atPeer == helo; }, kWait));

    // The first recv drained the socket, so later data gives a fresh FD_READ.
    peer.write("250 hello\r\n");
    // The FD_READ count below shows a second notification came for the new data.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.endsWith("250 hello\r\n"); }, kWait));
    EXPECT_EQ(countOf(win32::FD_READ), 2);
    EXPECT_EQ(countOf(win32::FD_WRITE), 1);
}

// The process's descriptor of a TCP socket bound to this local port, other than `except`.
int descriptorOnPort(std::uint16_t port, int except)
{
    // Scans descriptors 0..1023 for an IPv4 socket whose local port matches; answers -1 if none is
    // found below that bound.
    for (int fd = 0; fd < 1024; ++fd) {
        ::sockaddr_in address {};
        socklen_t size = sizeof address;
        if (fd != except && ::getsockname(fd, reinterpret_cast<::sockaddr*>(&address), &size) == 0
            && address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
            return fd;
        }
    }
    return -1;
}

// A command and then a part of a message, each small, must not wait for the peer's delayed
// acknowledgement: the sockets send without Nagle's delay.
TEST_F(WinsockTest, SmallWritesAreNotHeldBack)
{
    Peer peer;
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    win32::sockaddr_in local;
    int size = sizeof local;
    ASSERT_EQ(win32::getsockname(s, reinterpret_cast<win32::sockaddr*>(&local), &size), 0);
    // The layer's descriptor is found by its local port, with the peer's accepted socket left out.
    const int fd = descriptorOnPort(ntohs(local.sin_port), peer.fd);
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    // TCP_NODELAY is set on the layer's socket.
    EXPECT_NE(noDelay, 0);
}

TEST_F(WinsockTest, ReadComesAgainAfterRecvLeavesData)
{
    Peer peer;
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    // The first FD_WRITE shows the connection is up before the data is written.
    ASSERT_TRUE(QTest::qWaitFor([] { return countOf(win32::FD_WRITE) == 1; }, kWait));

    // 20000 bytes in reads of at most 8192 take at least three recvs: 8192 + 8192 = 16384 < 20000.
    const QByteArray sent = pattern(20000);
    QByteArray received;
    std::vector<int> sizes;
    receiveOnRead(received, &sizes);
    peer.write(sent);

    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == sent.size(); }, kWait));
    EXPECT_EQ(received, sent);
    // Every FD_READ found data: none was posted for a socket that had nothing left.
    QTest::qWait(50);
    // At least three notifications, each of which found data.
    EXPECT_GE(sizes.size(), 3u);
    for (int n : sizes) {
        EXPECT_GT(n, 0);
    }
}

TEST_F(WinsockTest, AllDataIsOfferedBeforeClose)
{
    Peer peer;
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    QByteArray received;
    receiveOnRead(received);
    const QByteArray sent = pattern(30000);
    peer.write(sent);
    // Closed right after the write, so all 30000 bytes and the close are pending together.
    peer.closePeer();

    ASSERT_TRUE(QTest::qWaitFor([] { return countOf(win32::FD_CLOSE) > 0; }, kWait));
    // By the time FD_CLOSE arrives, every byte has been read.
    EXPECT_EQ(received, sent);
    QTest::qWait(50);
    // One FD_CLOSE, delivered last and without an error; recv afterwards answers 0.
    EXPECT_EQ(countOf(win32::FD_CLOSE), 1);
    EXPECT_EQ(events.back().code, win32::FD_CLOSE);
    EXPECT_EQ(events.back().error, 0);
    char buffer[16];
    EXPECT_EQ(win32::recv(s, buffer, sizeof buffer, 0), 0);
}

TEST_F(WinsockTest, WriteComesAgainOnceAFullBufferDrains)
{
    // A 4096-byte receive buffer on the peer, so the send buffers fill quickly.
    Peer peer(4096);
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(QTest::qWaitFor([] { return countOf(win32::FD_WRITE) == 1; }, kWait));

    // Fill both buffers while the peer is not reading.
    const QByteArray chunk = pattern(65536);
    qint64 accepted = 0;
    bool full = false;
    // Sends 64 KiB chunks until a send fails with EWOULDBLOCK or accepts only part of a chunk; the
    // bound of 4096 rounds ends the loop if the buffers never fill.
    for (int i = 0; i < 4096 && !full; ++i) {
        const int n = win32::send(s, chunk.constData(), static_cast<int>(chunk.size()), 0);
        if (n == win32::SOCKET_ERROR) {
            ASSERT_EQ(win32::WSAGetLastError(), EWOULDBLOCK);
            full = true;
        } else {
            accepted += n;
            full = n < chunk.size();
        }
    }
    ASSERT_TRUE(full);
    QTest::qWait(50);
    // No new FD_WRITE comes while the buffer stays full.
    EXPECT_EQ(countOf(win32::FD_WRITE), 1);

    qint64 drained = 0;
    // The peer reads while the loop waits, until the drained buffer brings a second FD_WRITE.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        drained += peer.readAvailable().size();
        return countOf(win32::FD_WRITE) == 2;
    }, kWait));
    QTest::qWait(50);
    EXPECT_EQ(countOf(win32::FD_WRITE), 2);
    EXPECT_GT(drained, 0);
    // What the peer read cannot exceed what send accepted.
    EXPECT_LE(drained, accepted);
}

TEST_F(WinsockTest, RefusedConnectPostsOnlyConnectWithItsError)
{
    std::uint16_t closedPort = 0;
    {
        Peer unused; // bound, then closed: nothing listens on the port any more
        closedPort = unused.port;
    }
    // Nothing listens on the port now, so the connect is refused.
    connectTo(closedPort);
    ASSERT_TRUE(QTest::qWaitFor([] { return !events.empty(); }, kWait));
    QTest::qWait(100);
    // One notification only: FD_CONNECT, carrying ECONNREFUSED, with no write, read or close after
    // it.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, win32::FD_CONNECT);
    EXPECT_EQ(events[0].error, ECONNREFUSED);
}

// What a handler does to its connection on FD_CONNECT; the FD_WRITE queued behind it must vanish.
struct EndOnConnect {
    // Used as the suffix of the test's name.
    const char* name;
    // True closes the socket, false destroys its window.
    bool closeSocket;
};

class EndOnConnectTest : public WinsockTest, public ::testing::WithParamInterface<EndOnConnect>
{
};

TEST_P(EndOnConnectTest, QueuedNotificationsAreDropped)
{
    Peer peer;
    // Ends the connection inside the FD_CONNECT handler itself, while the FD_WRITE and FD_READ for
    // this socket may already be queued behind it.
    onEvent = [this](const Event& e) {
        if (e.code == win32::FD_CONNECT) {
            if (GetParam().closeSocket) {
                win32::closesocket(s);
            } else {
                win32::DestroyWindow(window);
            }
        }
    };
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    // The greeting would bring an FD_READ if the notifications were still delivered.
    peer.write("220 ready\r\n");
    ASSERT_TRUE(QTest::qWaitFor([] { return !events.empty(); }, kWait));
    QTest::qWait(100);
    // Only the FD_CONNECT arrives; whatever was queued behind it is dropped.
    EXPECT_EQ(codes(), std::vector<int> {win32::FD_CONNECT});
    if (!GetParam().closeSocket) {
        // The socket outlives its window and still works.
        EXPECT_EQ(win32::send(s, "x", 1, 0), 1);
    }
}

// The parameter's name gives each instance its test name.
INSTANTIATE_TEST_SUITE_P(Winsock, EndOnConnectTest,
                         ::testing::Values(EndOnConnect {"closesocket", true},
                                           EndOnConnect {"DestroyWindow", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Winsock, ClosingStaleHandlesNeverTouchesOtherDescriptors)
{
    char byte = 0;
    // Handle 0 was never issued, so closing it fails.
    EXPECT_EQ(win32::closesocket(0), win32::SOCKET_ERROR);
    const win32::SOCKET s = win32::socket(2, 1, 6);
    EXPECT_EQ(win32::closesocket(s), 0);

    // The descriptor just freed is likely handed out again here.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // The handle closed above is now stale: closing it again, sending or receiving on it all fail,
    // and the pipe that may have reused its descriptor stays open.
    EXPECT_EQ(win32::closesocket(s), win32::SOCKET_ERROR);
    EXPECT_EQ(win32::send(s, "x", 1, 0), win32::SOCKET_ERROR);
    EXPECT_EQ(win32::recv(s, &byte, 1, 0), win32::SOCKET_ERROR);
    // The stale handle's error is ENOTSOCK.
    EXPECT_EQ(win32::WSAGetLastError(), ENOTSOCK);

    // The pipe still carries a byte, so no call above closed or touched its descriptors.
    ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

TEST_F(WinsockTest, SendAfterPeerClosedFailsWithoutSignal)
{
    Peer peer;
    connectTo(peer.port);
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(QTest::qWaitFor([] { return countOf(win32::FD_WRITE) == 1; }, kWait));
    peer.closePeer();
    ASSERT_TRUE(QTest::qWaitFor([] { return countOf(win32::FD_CLOSE) == 1; }, kWait));

    // The first send may still be accepted; the peer's reset makes a later one fail.
    int result = 0;
    // Sends are retried until one fails, since the first may still be accepted after the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { result = win32::send(s, "QUIT\r\n", 6, 0); return result < 0; },
                                kWait));
    EXPECT_EQ(result, win32::SOCKET_ERROR);
    const int error = win32::WSAGetLastError();
    // Either error is accepted; the process is not ended by a signal, even though the peer has
    // closed.
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << error;
}

TEST(Winsock, StartupAndSocketArguments)
{
    win32::WSADATA data;
    EXPECT_EQ(win32::WSAStartup(0x0202, &data), 0);
    // The answer holds the same value as the version asked for, in both fields.
    EXPECT_EQ(data.wVersion, 0x0202);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    // The first two argument sets are refused with INVALID_SOCKET; the third gives a socket, which
    // is closed again.
    EXPECT_EQ(win32::socket(2, 2, 17), win32::INVALID_SOCKET);
    EXPECT_EQ(win32::socket(5, 1, 6), win32::INVALID_SOCKET);
    const win32::SOCKET v6 = win32::socket(23, 1, 6);
    EXPECT_NE(v6, win32::INVALID_SOCKET);
    win32::closesocket(v6);
}

TEST(Winsock, AddressConversions)
{
    const std::uint16_t port = win32::htons(25);
    // Network order puts the high byte first: 25 is stored as 0 then 25.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&port)[0], 0);
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(&port)[1], 25);

    // The dotted address is stored in network order, so its bytes read 192, 168, 10, 7 in memory.
    const std::uint32_t address = win32::inet_addr("192.168.10.7");
    const auto* bytes = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[1], 168);
    EXPECT_EQ(bytes[2], 10);
    EXPECT_EQ(bytes[3], 7);

    // Empty text, names, too few or too many parts, a part above 255, surrounding spaces and
    // hexadecimal parts all answer kNoAddress.
    for (const char* text : {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", " 1.2.3.4", "1.2.3.4 ",
                             "0x7f.0.0.1"}) {
        EXPECT_EQ(win32::inet_addr(text), kNoAddress) << text;
    }
    // A null pointer answers kNoAddress as well.
    EXPECT_EQ(win32::inet_addr(nullptr), kNoAddress);
}

TEST(Winsock, HostLookupFillsTheEntry)
{
    // Only names the hosts file answers: no lookup may leave this machine.
    const win32::HOSTENT* entry = win32::gethostbyname("localhost");
    // A two-family entry with four-byte addresses, the first being 127.0.0.1.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->h_addrtype, 2);
    EXPECT_EQ(entry->h_length, 4);
    ASSERT_NE(entry->h_addr_list, nullptr);
    ASSERT_NE(entry->h_addr_list[0], nullptr);
    std::uint32_t first = 0;
    std::memcpy(&first, entry->h_addr_list[0], 4);
    EXPECT_EQ(first, win32::inet_addr("127.0.0.1"));
    int count = 0;
    // The address list ends with a null pointer.
    while (entry->h_addr_list[count] != nullptr) {
        ++count;
    }
    EXPECT_GE(count, 1);

    // A numeric address gives an entry with just that one address.
    const win32::HOSTENT* numeric = win32::gethostbyname("127.0.0.2");
    ASSERT_NE(numeric, nullptr);
    std::memcpy(&first, numeric->h_addr_list[0], 4);
    EXPECT_EQ(first, win32::inet_addr("127.0.0.2"));
    EXPECT_EQ(numeric->h_addr_list[1], nullptr);

    // Null and empty names answer no entry.
    EXPECT_EQ(win32::gethostbyname(nullptr), nullptr);
    EXPECT_EQ(win32::gethostbyname(""), nullptr);
}

TEST(Winsock, SpecialUseInvalidNamesNeverResolve)
{
    // Answered without a lookup, so no name server is asked for them.
    for (const char* name : {"invalid", "mail.invalid", "MAIL.INVALID.", "a.b.Invalid"}) {
        // Answered regardless of case, a trailing dot or how many labels come before.
        EXPECT_EQ(win32::gethostbyname(name), nullptr) << name;
    }
    // Only the last label counts.
    const win32::HOSTENT* entry = win32::gethostbyname("localhost");
    // A name that does not end in that label still resolves.
    EXPECT_NE(entry, nullptr);
}

// Asynchronous lookups: the answer comes to the window as a message and is laid out in the caller's
// buffer as it is delivered; a window destroyed first hears nothing and its buffer stays untouched.
class AsyncLookupTest : public ::testing::Test
{
protected:
    // The message number the lookup answers are delivered with.
    static constexpr win32::UINT kAnswer = 0x8002;

    // Clears the answers, which are static because the window procedure is static, and sets up a
    // fresh window.
    void SetUp() override
    {
        answers.clear();
        window = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
        win32::SetWindowLongA(window, win32::GWL_WNDPROC, &answerProc);
        // Filled with 0xAA so that bytes the lookup never wrote can be told apart.
        std::fill(std::begin(buffer), std::end(buffer), '\xAA');
        hints.ai_family = 0;
        hints.ai_socktype = 1;
        hints.ai_protocol = 6;
    }
    void TearDown() override { win32::DestroyWindow(window); }

    // Looks the name up for the service "25" into the whole buffer, answering to the fixture's
    // window.
    win32::HANDLE lookUp(const char* name)
    {
        return win32::WSAAsyncGetAddrInfo(window, kAnswer, name, "25", &hints, buffer, sizeof buffer);
    }

    static win32::LRESULT answerProc(win32::HWND, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
    {
        if (msg == kAnswer) {
            answers.push_back({wParam, lParam});
        }
        return 0;
    }

    static inline std::vector<std::pair<win32::WPARAM, win32::LPARAM>> answers;
    win32::HWND window = 0;
    win32::ADDRINFOA hints;
    // Aligned for ADDRINFOA, since the answer is laid out as ADDRINFOA entries starting at the
    // buffer's first byte.
    alignas(win32::ADDRINFOA) char buffer[1024];
};

TEST_F(AsyncLookupTest, AnswerIsLaidOutInTheBufferAsItArrives)
{
    const win32::HANDLE handle = lookUp("127.0.0.2");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(buffer[0], '\xAA'); // nothing is written before the message is delivered
    ASSERT_TRUE(QTest::qWaitFor([] { return !answers.empty(); }, kWait));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, handle);
    EXPECT_EQ(win32::WSAGETASYNCERROR(answers[0].second), 0);
    // The answer's lParam carries the number of bytes written into the buffer, and an error of 0.
    const int bytes = win32::WSAGETASYNCBUFLEN(answers[0].second);
    EXPECT_GT(bytes, 0);
    EXPECT_LE(bytes, int(sizeof buffer));

    const auto* entry = reinterpret_cast<const win32::ADDRINFOA*>(buffer);
    EXPECT_EQ(entry->ai_family, 2);
    EXPECT_EQ(entry->ai_socktype, 1);
    EXPECT_EQ(entry->ai_addrlen, sizeof(win32::sockaddr_in));
    EXPECT_EQ(entry->ai_next, nullptr);
    // The address points into the part of the buffer the answer says it used.
    ASSERT_GE(reinterpret_cast<const char*>(entry->ai_addr), buffer);
    ASSERT_LT(reinterpret_cast<const char*>(entry->ai_addr), buffer + bytes);
    win32::sockaddr_in address;
    std::memcpy(&address, entry->ai_addr, sizeof address);
    // The port comes from the service "25", in network order.
    EXPECT_EQ(address.sin_port, win32::htons(25));
    EXPECT_EQ(address.sin_addr.s_addr, win32::inet_addr("127.0.0.2"));
}

TEST_F(AsyncLookupTest, UnknownNamesAnswerWithAnErrorAndNoAddress)
{
    const win32::HANDLE handle = lookUp("mail.invalid");
    ASSERT_TRUE(QTest::qWaitFor([] { return !answers.empty(); }, kWait));
    EXPECT_EQ(answers[0].first, handle);
    EXPECT_EQ(win32::WSAGETASYNCERROR(answers[0].second), win32::WSAHOST_NOT_FOUND);
    EXPECT_EQ(win32::WSAGETASYNCBUFLEN(answers[0].second), 0);
    // A null name answers handle 0 at once, with no message.
    EXPECT_EQ(win32::WSAAsyncGetAddrInfo(window, kAnswer, nullptr, "25", &hints, buffer, sizeof buffer), 0);
}

TEST_F(AsyncLookupTest, ADestroyedWindowDropsTheLateAnswer)
{
    ASSERT_NE(lookUp("127.0.0.2"), 0);
    // The same window number is never used again, so a second window cannot catch the answer.
    win32::DestroyWindow(window);
    // A new window with the same procedure, to show that the late answer for the destroyed window
    // is not delivered to it.
    const win32::HWND other =
        win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    win32::SetWindowLongA(other, win32::GWL_WNDPROC, &answerProc);
    // The second lookup writes into the second half of the buffer only, so the first half shows
    // whether the dropped answer wrote anything.
    const win32::HANDLE second =
        win32::WSAAsyncGetAddrInfo(other, kAnswer, "127.0.0.3", "25", &hints, buffer + 512, 512);
    // The second answer comes after the first would have (both threads are done by then).
    ASSERT_TRUE(QTest::qWaitFor([] { return !answers.empty(); }, kWait));
    // Gives the dropped answer time to arrive if it were going to.
    QTest::qWait(50);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, second);
    // The first half is untouched: the dropped answer wrote nothing.
    EXPECT_TRUE(std::all_of(buffer, buffer + 512, [](char c) { return c == '\xAA'; }));
    win32::DestroyWindow(other);
}

// More addresses than the buffer holds: those that fit come in their order, the rest are left off.
TEST(LookupAnswer, AddressesThatDoNotFitAreLeftOffTheEnd)
{
    // Three IPv4 addresses, 1, 2 and 3, each copied into the start of a storage slot.
    std::vector<win32::SOCKADDR_STORAGE> addresses(3);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        win32::sockaddr_in in;
        in.sin_family = 2;
        in.sin_addr.s_addr = static_cast<std::uint32_t>(i + 1);
        std::memcpy(&addresses[i], &in, sizeof in);
    }
    // Room for two entries, each an ADDRINFOA followed by its sockaddr_in, plus 8 spare bytes, too
    // little for a third.
    alignas(win32::ADDRINFOA) char buffer[2 * (sizeof(win32::ADDRINFOA) + sizeof(win32::sockaddr_in)) + 8];
    const int bytes = win32::layOutAnswer(addresses, 1, 6, buffer, sizeof buffer);
    EXPECT_GT(bytes, 0);
    int count = 0;
    for (auto* entry = reinterpret_cast<const win32::ADDRINFOA*>(buffer); entry != nullptr;
         entry = entry->ai_next) {
        win32::sockaddr_in in;
        std::memcpy(&in, entry->ai_addr, sizeof in);
        // The entries come in the addresses' order: 1 then 2.
        EXPECT_EQ(in.sin_addr.s_addr, static_cast<std::uint32_t>(++count));
    }
    // Only the two that fit are linked; the third is left off.
    EXPECT_EQ(count, 2);
    // A 16-byte buffer holds no entry, and the call answers 0.
    EXPECT_EQ(win32::layOutAnswer(addresses, 1, 6, buffer, 16), 0);
}

} // namespace
