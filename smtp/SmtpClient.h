// The SMTP client: one object per send session, driving one connection at a time from the socket's
// notifications on the GUI thread. start() takes a checked request; the client reports its steps,
// that it is connected and, once, the outcome to its listener, and never touches a widget.
//
// The dialogue is a named step changed in one place (setStep), a function that sends each command
// and one that handles its reply, one dispatcher (handleReply), one policy for a closing session
// (endAt) and one end path (finish). What each step waits for, and how long, is a row of
// kSmtpSteps. The connection under it (SmtpConnection) owns the socket, its window, the lookup
// and TLS, and tells the client what happened to them.
#pragma once

#include "smtp/ReplyReader.h"
#include "smtp/SendQueue.h"
#include "smtp/SendRequest.h"
#include "smtp/SmtpCapabilities.h"
#include "smtp/SmtpClientListener.h"
#include "smtp/SmtpConnection.h"
#include "smtp/SmtpConnectionListener.h"
#include "smtp/SmtpStep.h"
#include "smtp/SmtpTimeLimits.h"
#include "smtp/WireLineSplitter.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>

class LoginExchange;
class MessageEncoder;

class SmtpClient : private SmtpConnectionListener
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
    std::int32_t socketHandle() const { return m_connection.socketHandle(); }
    std::int32_t socketWindow() const { return m_connection.socketWindow(); }
    std::int32_t winsockMessage() const { return m_connection.winsockMessage(); }
    // The connection, for the tests of its call order.
    const SmtpConnection& connection() const { return m_connection; }
    // Whether a password, a token or a login line made from one is still held (for the tests that
    // check every ending wipes them).
    bool holdsSecrets() const;

private:
    // --- what the connection tells
    void connectionResolving() override;
    void connectionConnecting() override;
    void connectionWritable() override;
    void connectionBytesTaken() override;
    void connectionReceived(const char* data, std::size_t size) override;
    void connectionContinue() override;
    void connectionTlsOpen() override;
    void connectionTlsFailed(const TlsFilter::Failure& failure) override;
    void connectionNoAddress() override;
    void connectionCannotConnect(const QString& reason) override;
    void connectionEnded() override;
    void connectionNote(const QString& text) override;

    // --- the dialogue's side of the connection
    // Closes the connection and forgets what the dialogue held of it, the request's secrets included.
    void closeConnection();
    void prcSendData(const QByteArray& data);
    // What the dialogue held of one connection: received and queued bytes, what EHLO said.
    void forgetExchange();
    // Wipes the password and every line made from it.
    void forgetSecrets();
    // The limit of what the client now waits for, restarted with each step.
    void restartTimeLimit();
    std::optional<SmtpWait> currentWait() const;
    void onTimeLimit();
    // The socket took bytes: the message's block limit starts again, and once every byte of the
    // message is handed on, the wait for its reply begins.
    void noteBytesTaken();
    void checkMessageHandedOn();
    void reportProgress();
    void flushQueue();
    void beginTls();

    // --- the dialogue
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
    // The single end of every send, whatever ended it (a reply, silence, TLS, no address, no
    // connection, the server gone): the socket, its window and the request's secrets go first, then
    // the listener hears the outcome.
    void finish(SmtpOutcome outcome);
    void failWith(const ReplyReader::Reply& reply);
    void failWith(SmtpOutcome::Kind kind);
    void failOutOfTurn(const std::string& reply);
    void finishRefused();

    // --- the transcript
    void tell(SmtpClientListener::WireLine::Direction direction, QByteArrayView text, qsizetype length = -1);
    void note(const QString& text);
    // Received bytes: to the reply reader, and line by line to the transcript.
    void hear(const char* data, std::size_t size);
    void countMessageBytes(const char* data, qint64 size);
    // Said when the connection goes: a line left without its end, a message cut off.
    void noteConnectionGone();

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
    // The login under way; null before AUTH and after it.
    std::unique_ptr<LoginExchange> m_login;

    SmtpConnection m_connection;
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
    // Received lines for the transcript.
    WireLineSplitter m_heard{SmtpClientListener::kKeptBytes};
    // What of the message the socket has taken: bytes and line ends.
    qint64 m_messageBytes = 0;
    qint64 m_messageLines = 0;
    // The message between the 354 and its header: read for its transfer encoding a part per turn.
    std::unique_ptr<MessageEncoder> m_scanningEncoder;
};
