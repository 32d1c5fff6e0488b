// The SMTP client: one object per send session, driving one connection at a time from the socket's
// notifications on the GUI thread. start() takes a checked request; the client reports its steps,
// the connection's events and, once, the outcome to its listener, and never touches a widget.
//
// The dialogue is a named step changed in one place (setStep), a function that sends each command
// and one that handles its reply, one dispatcher (handleReply), one policy for a closing session
// (endAt) and one end path (finish). What each step waits for, and how long, is a row of
// kSmtpSteps. The socket procedures (prc...) keep the platform calls in the order the program has
// always made them; helpers of our own use plain verbs.
#pragma once

#include "platform/win32.h"
#include "smtp/ReplyReader.h"
#include "smtp/SendQueue.h"
#include "smtp/SendRequest.h"
#include "smtp/SmtpCapabilities.h"
#include "smtp/SmtpClientListener.h"
#include "smtp/SmtpStep.h"
#include "smtp/SmtpTimeLimits.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class LoginExchange;
class MessageEncoder;
class TlsFilter;

class SmtpClient
{
public:
    explicit SmtpClient(SmtpClientListener& listener);
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Starts a send; a previous connection is closed first.
    void start(SendRequest request);
    // Ends the connection wherever it stands. Harmless when nothing is open.
    void stop();
    // After a send ended before its message went out: the request back, its secret wiped and its
    // message rewound, for a send again on a new connection. Empty once taken or once the message
    // has gone to the encoder.
    std::optional<SendRequest> takeRequest();

    SmtpStep step() const { return m_step; }
    // The handles of the current or last connection (kept after it closes, as the platform's
    // programs keep them).
    std::int32_t socketHandle() const { return lngSocket; }
    std::int32_t socketWindow() const { return lngSocketWindow; }
    std::int32_t winsockMessage() const { return lngWinsockMessage; }
    // Whether a password, a token or a login line made from one is still held (for the tests that
    // check every ending wipes them).
    bool holdsSecrets() const;

    // The socket procedures, public for the tests of their call order.
    static win32::LRESULT SocketWindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam,
                                           win32::LPARAM lParam);
    // The IPv4 address of a dotted address in network byte order, or -1 for any other text (a name
    // is looked up asynchronously instead).
    static std::int32_t prcResolveHost(const QString& strHost);
    // The low 16 bits of a value from 0 to 65535, as a signed number; OverflowError outside that range.
    static std::int16_t prcPortToInteger(const std::int32_t& lngValue);

private:
    // --- the connection (SmtpClientSocket.cpp)
    void prcConnectServer();
    win32::HWND prcCreateSocketWindow();
    void prcCloseConnection();
    void prcSendData(const QByteArray& data);
    void forgetConnection();
    // Wipes the password and every line made from it.
    void forgetSecrets();
    // Connects where the host is an IPv6 address, and says whether it was one.
    bool connectIpv6Address();
    void lookUpHost();
    // Tries the next of the addresses the host has.
    void connectNext();
    void onSocketMessage(win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam);
    void onLookupAnswer(win32::HANDLE hLookup, win32::LPARAM lParam);
    // The limit of what the client now waits for, restarted with each step.
    void restartTimeLimit();
    std::optional<SmtpWait> currentWait() const;
    void onTimeLimit();
    // The socket took bytes: the message's block limit starts again, and once every byte of the
    // message is handed on, the wait for its reply begins.
    void noteBytesTaken();
    void checkMessageHandedOn();
    void reportProgress();
    void onWritable();
    void onReadable();
    void onConnectFailed(int intError);
    void onClosedByServer();
    // The server ended the connection, in clear or under TLS, outside the handshake.
    void onConnectionEnded();
    void flushQueue();
    qint64 writeOut(const char* data, qint64 size);
    void continueLater();
    // The address literal of the connection's local end, "[192.0.2.10]" (RFC 5321 4.1.3).
    QString localAddressLiteral() const;
    // Whether bytes wait on the socket that nobody has read yet.
    bool socketHasData() const;

    // --- TLS over the connection (SmtpClientSocket.cpp)
    void beginTls();
    void driveHandshake();
    void readDecrypted();
    void sendCiphertext();
    void failTls();

    // --- the dialogue (SmtpClient.cpp)
    void setStep(SmtpStep step);
    void handOnReplies();
    void handleReply(const ReplyReader::Reply& reply);
    // Whether a reply cannot answer what the client last sent: it began before that was sent, or
    // came while the message was still going out (RFC 5321 4.1.1.4: the server replies after the end
    // marker). RFC 2920 lets replies to commands already sent arrive together; the client sends one
    // command at a time, so anything more answers what was not yet sent.
    bool isOutOfTurn(const ReplyReader::Reply& reply) const;
    // What was just sent awaits a reply: only bytes that arrive from now on can answer it.
    void noteAsked();
    void onGreeting(const ReplyReader::Reply& reply);
    void onTlsOpen();
    void sendEhlo();
    void onEhloReply(const ReplyReader::Reply& reply);
    void sendStartTls();
    void onStartTlsReply(const ReplyReader::Reply& reply);
    void sendAuth();
    void onAuthReply(const ReplyReader::Reply& reply);
    // `shown` stands for the line in the transcript.
    void sendSecret(SecretBytes line, const QByteArray& shown);
    // After the server's hello: the login where the request has one, else the sender.
    void sendLoginOrMailFrom();
    void sendHelo();
    void onHeloReply(const ReplyReader::Reply& reply);
    void sendMailFrom();
    void onMailFromReply(const ReplyReader::Reply& reply);
    void sendRcptTo();
    void onRcptToReply(const ReplyReader::Reply& reply);
    void sendReset();
    void onResetReply(const ReplyReader::Reply& reply);
    void sendDataCommand();
    void onDataReply(const ReplyReader::Reply& reply);
    void sendMessage();
    void continueMessage();
    void onMessageReply(const ReplyReader::Reply& reply);
    void sendQuit();
    void onQuitReply(const ReplyReader::Reply& reply);
    // How the server left a send: it answered, closed the connection, or kept silent past the limit.
    enum class Ending { Reply, ServerClosed, TimedOut };
    // The one policy for a session that is closing: once every recipient is answered the refusals
    // are the outcome, and once the message is taken the send is sent, whatever RSET or QUIT meet.
    // Ends the send and says true where the outcome is settled; false leaves the ending to the caller.
    bool endAt(Ending ending);
    // The single end of a send that has an outcome: the connection goes first, then the listener
    // hears of it.
    void finish(SmtpOutcome outcome);
    // The same end for a send the client gives up before any outcome (no address, no connection,
    // the server gone), told as a notice.
    void endWithNotice(SmtpClientListener::Notice notice, const QString& detail = QString());
    // What every end does first: the socket, its window and the request's secrets go.
    void closeForGood();
    void failWith(const ReplyReader::Reply& reply);
    void failWith(SmtpOutcome::Kind kind);
    void failOutOfTurn(const std::string& reply);
    void finishRefused();

    // --- the transcript (SmtpClientSocket.cpp)
    void tell(SmtpClientListener::WireLine::Direction direction, QByteArrayView text, qsizetype length = -1);
    void note(const QString& text);
    // Received bytes: to the reply reader, and line by line to the transcript.
    void hear(const char* data, std::size_t size);
    void countMessageBytes(const char* data, qint64 size);
    // Said when the connection goes: a line left without its end, a message cut off.
    void noteConnectionGone();
    QString addressText(const win32::SOCKADDR_STORAGE& address) const;

    SmtpClientListener& m_listener;
    std::optional<SendRequest> m_request;
    SmtpStep m_step = SmtpStep::Idle;
    // The request's protection with Automatic resolved: Tls, StartTls or None.
    SendRequest::Security m_security = SendRequest::Security::None;
    // What the last EHLO said; forgotten when TLS begins (RFC 3207 4.2).
    SmtpCapabilities m_capabilities;
    // The recipient whose RCPT TO goes next or waits for its reply, and those refused so far.
    qsizetype m_recipient = 0;
    QList<SmtpOutcome::Refusal> m_refusals;
    // Null while the connection is in clear.
    std::unique_ptr<TlsFilter> m_tls;
    // The login under way; null before AUTH and after it.
    std::unique_ptr<LoginExchange> m_login;

    std::int32_t lngSocket = 0;         // socket of the current or last connection
    std::int32_t lngWinsockMessage = 0; // the registered message that carries socket events
    std::int32_t lngSocketWindow = 0;   // notification window of the current or last connection
    // Counts connections: a handler that finds it changed after a call knows its connection is gone.
    std::uint64_t m_connection = 0;

    // The name lookup under way (0 for none) and the buffer its answer is laid out in.
    static constexpr int kLookupAnswerBytes = 2048;
    win32::HANDLE m_lookup = 0;
    alignas(win32::ADDRINFOA) char m_lookupAnswer[kLookupAnswerBytes] = {};
    // The server's addresses in the order they are tried, and the next one to try.
    std::vector<win32::SOCKADDR_STORAGE> m_addresses;
    std::size_t m_nextAddress = 0;
    // Runs while the client waits for the server; a timer event, like the socket's, on the GUI thread.
    QTimer m_timeLimit;
    // Every byte of the message, its end marker included, has gone to the socket.
    bool m_messageHandedOn = false;
    // The share of the message last reported; below 0 before the first report.
    double m_reportedShare = -1;

    ReplyReader m_replies;
    // How many bytes of replies had arrived when the client last sent what awaits a reply.
    std::uint64_t m_askedAt = 0;
    SendQueue m_queue;
    // The received line still without its end: its first bytes, and its length so far.
    QByteArray m_heardLine;
    qsizetype m_heardLength = 0;
    // What of the message the socket has taken: bytes and line ends.
    qint64 m_messageBytes = 0;
    qint64 m_messageLines = 0;
    // The address now being connected to, as text.
    QString m_peer;
    // The message between the 354 and its header: read for its transfer encoding a part per turn.
    std::unique_ptr<MessageEncoder> m_scanningEncoder;
};
