#include "smtp/modMain.h"

#include "smtp/MessageEncoder.h"
#include "smtp/OverflowError.h"
#include "smtp/ReplyReader.h"
#include "smtp/SendQueue.h"
#include "smtp/SmtpHost.h"
#include "smtp/TextRules.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string.h>

namespace modMain {

std::int32_t lngSocket = 0;
std::int32_t lngWinsockMessage = 0;
std::int32_t lngSocketWindow = 0;
std::int32_t lngSmtpStep = 0;

namespace {

constexpr std::uint16_t kWinsockVersion = 0x0202;
constexpr std::int32_t kSmtpPort = 25;
constexpr win32::LONG kAllEvents = 63;
constexpr int kReceiveBufferBytes = 8192;
// The error box shows this much of a reply at most.
constexpr qsizetype kMaxBoxReplyChars = 2000;

SmtpHost* smtpHost = nullptr;
ReplyReader replyReader;
SendQueue sendQueue;
// The message between the 354 reply and its header: read for its transfer encoding a part per turn.
std::unique_ptr<MessageEncoder> scanningEncoder;
QString strServerName;

// Received and queued bytes belong to one connection; a new start or a close forgets them.
void prcForgetConnection()
{
    replyReader.clear();
    sendQueue.clear();
    scanningEncoder.reset();
}

void prcPostWriteEvent()
{
    // A posted FD_WRITE brings us back on a later turn of the event loop, as the socket would.
    win32::PostMessageA(lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage), lngSocket,
                        win32::FD_WRITE);
}

void prcSetStatus(const QString& strCaption)
{
    smtpHost->setStatusCaption(strCaption);
}

QString prcBoxText(const QString& strReply)
{
    if (strReply.size() <= kMaxBoxReplyChars) {
        return strReply;
    }
    qsizetype cut = kMaxBoxReplyChars;
    if (strReply.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return strReply.left(cut) + u" \u2026"_qs;
}

// Ends the dialogue with the error box. The connection is closed first, so no notification of it
// arrives while the box runs its own message loop.
void prcEndWithError(const QString& strReply)
{
    prcCloseConnection();
    win32::MsgBox(u"SMTP Error : "_qs + prcBoxText(strReply), win32::MB_OK | win32::MB_ICONINFORMATION,
                  u"SMTP Error"_qs);
    if (smtpHost->cmdSendCaption() == u"Stop"_qs) {
        smtpHost->cmdSend_Click();
    }
}

void prcEndWithSuccess()
{
    prcCloseConnection();
    smtpHost->prcEnableControls(-1);
    smtpHost->setCmdSendCaption(u"Send Mail"_qs);
    prcSetStatus(u"Status : Your e-mail is successfully sent."_qs);
}

qint64 prcWriteToSocket(const char* data, qint64 size)
{
    return win32::send(lngSocket, data, static_cast<int>(std::min<qint64>(size, INT_MAX)), 0);
}

void prcFlushQueue()
{
    if (sendQueue.flush(prcWriteToSocket) == SendQueue::Flush::MoreToEncode) {
        // The socket took the whole slice. The next one is encoded on a later turn of the event
        // loop, so a large message never holds the GUI thread.
        prcPostWriteEvent();
    }
}

// Reads a field for the dialogue, trimmed. A line break in it would let the field's text run on
// as commands or header lines of its own, so it ends the dialogue instead.
bool prcReadField(const QString& strText, const QString& strWhat, QString& strField)
{
    strField = TextRules::trimmed(strText);
    if (TextRules::hasLineBreak(strField)) {
        prcEndWithError(u"line break in the "_qs + strWhat);
        return false;
    }
    return true;
}

void prcSendHelo()
{
    lngSmtpStep = 1;
    prcSetStatus(u"Status : Sending your name"_qs);
    QString strFrom;
    if (prcReadField(smtpHost->txtFromText(), u"sender"_qs, strFrom)) {
        prcSendData(u"HELO "_qs + TextRules::heloName(TextRules::envelopeAddress(strFrom)) + u"\r\n"_qs);
    }
}

void prcSendMailFrom()
{
    lngSmtpStep = 2;
    prcSetStatus(u"Status : Sending your e-mail address"_qs);
    QString strFrom;
    if (prcReadField(smtpHost->txtFromText(), u"sender"_qs, strFrom)) {
        prcSendData(u"MAIL FROM:<"_qs + TextRules::envelopeAddress(strFrom) + u">\r\n"_qs);
    }
}

void prcSendRcptTo()
{
    lngSmtpStep = 3;
    prcSetStatus(u"Status : Sending recipient e-mail address : "_qs);
    QString strTo;
    if (prcReadField(smtpHost->txtToText(), u"recipient"_qs, strTo)) {
        prcSendData(u"RCPT TO:<"_qs + TextRules::envelopeAddress(strTo) + u">\r\n"_qs);
    }
}

void prcSendDataCommand()
{
    lngSmtpStep = 4;
    prcSendData(u"DATA\r\n"_qs);
}

void prcContinueMessage();

void prcSendMessage()
{
    lngSmtpStep = 5;
    prcSetStatus(u"Status : Sending subject"_qs);
    QString strSubject;
    if (!prcReadField(smtpHost->txtSubjectText(), u"subject"_qs, strSubject)) {
        return;
    }
    scanningEncoder = std::make_unique<MessageEncoder>(
        TextRules::trimmed(smtpHost->txtFromText()), TextRules::trimmed(smtpHost->txtToText()),
        strSubject, smtpHost->openMessage(), QDateTime::currentDateTime(),
        MessageEncoder::newIdToken());
    prcContinueMessage();
}

// One part of the scan per turn; once the header is known, the header and then the body are queued.
void prcContinueMessage()
{
    if (!scanningEncoder) {
        return;
    }
    if (!scanningEncoder->scanNext()) {
        prcPostWriteEvent();
        return;
    }
    std::unique_ptr<MessageEncoder> encoder = std::move(scanningEncoder);
    sendQueue.append(encoder->header());
    prcFlushQueue();
    prcSetStatus(u"Status : Sending message"_qs);
    sendQueue.appendMessage(std::move(encoder));
    prcFlushQueue();
}

void prcSendQuit()
{
    lngSmtpStep = 6;
    prcSetStatus(u"Status : Quitting"_qs);
    prcSendData(u"QUIT\r\n"_qs);
}

void prcNextStep()
{
    switch (lngSmtpStep) {
    case 0:
        prcSendHelo();
        break;
    case 1:
        prcSendMailFrom();
        break;
    case 2:
        prcSendRcptTo();
        break;
    case 3:
        prcSendDataCommand();
        break;
    case 4:
        prcSendMessage();
        break;
    case 5:
        prcSendQuit();
        break;
    default:
        break; // after QUIT only the 221 counts
    }
}

// The number the first three characters form; 0 when they are not all digits.
std::int16_t prcReplyCode(const QString& strReply)
{
    std::int16_t intReplyCode = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, strReply.size()); ++i) {
        const QChar c = strReply.at(i);
        if (c < u'0' || c > u'9') {
            return 0;
        }
        intReplyCode = static_cast<std::int16_t>(intReplyCode * 10 + (c.unicode() - u'0'));
    }
    return intReplyCode;
}

void prcHandOnReplies()
{
    // Each complete reply once and in order. A reply that ends the dialogue closes the connection,
    // which empties the reader, so whatever came after it is dropped.
    while (auto reply = replyReader.next()) {
        const QString strReply = QString::fromUtf8(reply->text);
        if (reply->kind == ReplyReader::Kind::Complete) {
            prcProcessReply(strReply);
        } else {
            prcEndWithError(strReply);
        }
    }
}

void prcReceive()
{
    char buffer[kReceiveBufferBytes] = {};
    const int intReceived = win32::recv(lngSocket, buffer, kReceiveBufferBytes, 0);
    if (intReceived > 0) {
        replyReader.feed(buffer, static_cast<std::size_t>(intReceived));
        prcHandOnReplies();
    }
}

QString prcErrorReason(int intError)
{
    // The description, unlike strerror(), is English whatever the locale.
    const char* reason = ::strerrordesc_np(intError);
    return reason != nullptr ? QString::fromUtf8(reason) : u"error "_qs + QString::number(intError);
}

void prcConnectFailed(int intError)
{
    prcSetStatus(u"Status : Cannot connect to "_qs + strServerName + u" ("_qs + prcErrorReason(intError)
                 + u')');
    prcCloseConnection();
}

} // namespace

void setHost(SmtpHost* host)
{
    smtpHost = host;
}

SmtpHost* host()
{
    return smtpHost;
}

void prcConnectServer(const QString& strServer)
{
    win32::WSADATA wsaData;
    win32::WSAStartup(kWinsockVersion, &wsaData);
    win32::closesocket(lngSocket);
    prcForgetConnection();
    lngSocket = win32::socket(win32::AF_INET, win32::SOCK_STREAM, win32::IPPROTO_TCP);
    lngSocketWindow = prcCreateSocketWindow();
    const std::string strMessageName = win32::appExeName() + ".WinsockMessage";
    lngWinsockMessage = static_cast<std::int32_t>(win32::RegisterWindowMessageA(strMessageName.c_str()));
    win32::WSAAsyncSelect(lngSocket, lngSocketWindow, static_cast<win32::UINT>(lngWinsockMessage),
                          kAllEvents);
    strServerName = strServer;
    prcSetStatus(u"Status : Connecting to "_qs + strServer);

    const std::int32_t lngAddress = prcResolveHost(strServer);
    if (lngAddress == -1) {
        prcSetStatus(u"Status : Cannot resolve "_qs + strServer);
        return;
    }
    win32::sockaddr_in address;
    address.sin_family = win32::AF_INET;
    address.sin_port = win32::htons(static_cast<std::uint16_t>(prcPortToInteger(kSmtpPort)));
    address.sin_addr.s_addr = static_cast<std::uint32_t>(lngAddress);
    win32::connect(lngSocket, &address, sizeof(address));
    lngSmtpStep = 0;
}

win32::HWND prcCreateSocketWindow()
{
    win32::DestroyWindow(lngSocketWindow);
    const win32::HWND hWnd = win32::CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, 0, 0,
                                                    win32::appInstance(), nullptr);
    win32::SetWindowLongA(hWnd, win32::GWL_WNDPROC, SocketWindowProc);
    return hWnd;
}

win32::LRESULT SocketWindowProc(win32::HWND, win32::UINT uMsg, win32::WPARAM, win32::LPARAM lParam)
{
    if (uMsg != static_cast<win32::UINT>(lngWinsockMessage)) {
        return 0;
    }
    switch (lParam & 0xFFFF) {
    case win32::FD_READ:
        prcReceive();
        break;
    case win32::FD_WRITE:
        // Later FD_WRITEs come in the middle of a send; the status line then keeps naming the step.
        if (lngSmtpStep == 0) {
            prcSetStatus(u"Status : Connected"_qs);
        }
        prcFlushQueue();
        prcContinueMessage();
        break;
    case win32::FD_CLOSE:
        prcSetStatus(u"Status : Connection Closed"_qs);
        prcCloseConnection();
        break;
    case win32::FD_CONNECT:
        if (const int intError = (lParam >> 16) & 0xFFFF; intError != 0) {
            prcConnectFailed(intError);
        }
        break;
    default:
        break;
    }
    return 0;
}

std::int32_t prcResolveHost(const QString& strHost)
{
    const QByteArray name = strHost.toUtf8();
    const std::uint32_t numeric = win32::inet_addr(name.constData());
    if (numeric != win32::INADDR_NONE) {
        return static_cast<std::int32_t>(numeric);
    }
    const win32::HOSTENT* entry = win32::gethostbyname(name.constData());
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        return -1;
    }
    std::int32_t lngAddress = 0;
    const std::size_t length = static_cast<std::size_t>(std::clamp<int>(entry->h_length, 0, 4));
    std::memcpy(&lngAddress, entry->h_addr_list[0], length);
    return lngAddress;
}

std::int16_t prcPortToInteger(const std::int32_t& lngValue)
{
    if (lngValue < 0 || lngValue > 65535) {
        throw OverflowError();
    }
    return static_cast<std::int16_t>(lngValue > 32767 ? lngValue - 65536 : lngValue);
}

void prcSendData(const QString& strData)
{
    sendQueue.append(strData.toUtf8());
    prcFlushQueue();
}

void prcCloseConnection()
{
    win32::DestroyWindow(lngSocketWindow);
    win32::closesocket(lngSocket);
    prcForgetConnection();
}

void prcProcessReply(const QString& strReply)
{
    const std::int16_t intReplyCode = prcReplyCode(strReply);
    if (intReplyCode == 250 || intReplyCode == 220 || intReplyCode == 354) {
        prcNextStep();
        return;
    }
    if (intReplyCode == 221 && lngSmtpStep == 6) {
        prcEndWithSuccess();
        return;
    }
    prcEndWithError(strReply);
}

void resetForTests()
{
    lngSocket = 0;
    lngWinsockMessage = 0;
    lngSocketWindow = 0;
    lngSmtpStep = 0;
    strServerName.clear();
    prcForgetConnection();
}

} // namespace modMain
