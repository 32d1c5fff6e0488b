#include "signin/LoopbackListener.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {

// A browser's request line and headers fit easily; anything longer is not a browser's redirect.
constexpr qsizetype kLongestRequest = 16 * 1024;
// A browser sends its request as soon as it has connected; a connection silent this long is nobody's
// redirect, and would only hold a place.
constexpr int kSilentConnectionMs = 5 * 1000;
// A browser opens a connection or two; more at once come from something else.
constexpr qsizetype kMostConnections = 8;

// The redirect's query is form-encoded (RFC 6749 Appendix B): "+" is a space, then percent-escapes.
QHash<QString, QString> formFields(const QByteArray& query)
{
    QHash<QString, QString> fields;
    for (QByteArray pair : query.split('&')) {
        pair.replace('+', ' ');
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        const QString key = QUrl::fromPercentEncoding(name);
        if (!fields.contains(key)) {
            fields.insert(key, QUrl::fromPercentEncoding(value));
        }
        SecretBytes::wipe(pair);
    }
    return fields;
}

} // namespace

LoopbackListener::LoopbackListener(QObject* parent)
    : QObject(parent)
{
}

LoopbackListener::~LoopbackListener()
{
    close();
}

// The loopback literal, on a port the system picks (RFC 8252 7.3). A redirect to "localhost" may
// reach either loopback address, as the browser resolves it: both are ours on the same port, or
// another program could take the one left free and receive the answer.
bool LoopbackListener::listen(const QString& host, QByteArray state, QString* error)
{
    close();
    const bool bolBothFamilies = host == u"localhost"_qs;
    // A port free on 127.0.0.1 may be taken on ::1; the system picks again.
    constexpr int kTries = 8;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        stopListening();
        m_server = std::make_unique<QTcpServer>();
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            *error = m_server->errorString();
            m_server.reset();
            return false;
        }
        connect(m_server.get(), &QTcpServer::newConnection, this,
                [this, server = m_server.get()] { onNewConnection(server); });
        if (!bolBothFamilies) {
            m_state = std::move(state);
            return true;
        }
        m_server6 = std::make_unique<QTcpServer>();
        if (m_server6->listen(QHostAddress::LocalHostIPv6, m_server->serverPort())) {
            connect(m_server6.get(), &QTcpServer::newConnection, this,
                    [this, server = m_server6.get()] { onNewConnection(server); });
            m_state = std::move(state);
            return true;
        }
        const bool bolTaken = m_server6->serverError() == QAbstractSocket::AddressInUseError;
        m_server6.reset();
        if (!bolTaken) {
            // A system without IPv6 loopback: "localhost" can only be 127.0.0.1 there.
            m_state = std::move(state);
            return true;
        }
    }
    stopListening();
    *error = u"no port was free on both 127.0.0.1 and ::1"_qs;
    return false;
}

quint16 LoopbackListener::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

LoopbackListener::Answer LoopbackListener::takeAnswer()
{
    return std::exchange(m_answer, Answer());
}

void LoopbackListener::answerWaitingTab(const QString& text)
{
    if (m_browser) {
        answer(m_browser, 200, text);
    }
    m_browser = nullptr;
}

void LoopbackListener::close()
{
    stopListening();
    m_browser = nullptr;
    m_state.clear();
    m_answer = Answer();
}

void LoopbackListener::stopListening()
{
    for (std::unique_ptr<QTcpServer>* server : {&m_server, &m_server6}) {
        if (*server) {
            (*server)->close();
            server->reset();
        }
    }
}

void LoopbackListener::onNewConnection(QTcpServer* server)
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly).size() >= kMostConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onBrowserData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(kSilentConnectionMs, socket, [this, socket] {
            // The tab that waits for the outcome, and a page being written, are no silent connections.
            if (socket != m_browser && !socket->property("answered").toBool()) {
                socket->abort();
            }
        });
    }
}

void LoopbackListener::onBrowserData(QTcpSocket* socket)
{
    // Each socket keeps what it has read so far in a property of its own until the headers end.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype end = request.indexOf("\r\n\r\n");
    if (end < 0) {
        if (request.size() > kLongestRequest) {
            answer(socket, 431, u"The request is too long."_qs);
        } else {
            socket->setProperty("request", request);
        }
        return;
    }
    socket->setProperty("request", QVariant());
    socket->disconnect(this);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    if (words.size() != 3 || words[0] != "GET") {
        answer(socket, 405, u"Only the sign-in's answer is taken here."_qs);
        return;
    }
    onRequest(socket, words[1]);
    SecretBytes::wipe(request);
}

void LoopbackListener::onRequest(QTcpSocket* socket, const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    if (target.left(mark) != "/") {
        answer(socket, 404, u"Nothing here."_qs);
        return;
    }
    QHash<QString, QString> query = formFields(mark < 0 ? QByteArray() : target.mid(mark + 1));
    // Only the answer to the sign-in under way, once: anything else could be another page's
    // attempt to slip in a code of its choosing (RFC 6749 10.12).
    const bool ours = !m_state.isEmpty() && !m_browser && query.value(u"state"_qs).toLatin1() == m_state;
    if (!ours) {
        answer(socket, 400,
               u"This answer does not belong to the sign-in Quillpost is waiting for; it was ignored."_qs);
        return;
    }
    stopListening();
    m_state.clear();
    m_browser = socket;
    m_answer.error = query.value(u"error"_qs);
    m_answer.errorDescription = query.value(u"error_description"_qs);
    QString code = query.take(u"code"_qs);
    QByteArray codeBytes = code.toUtf8();
    m_answer.code = SecretBytes(codeBytes);
    SecretBytes::wipe(codeBytes);
    SecretBytes::wipe(code);
    emit answered();
}

void LoopbackListener::answer(QTcpSocket* socket, int status, const QString& text)
{
    static const QHash<int, QByteArray> reasons = {
        {200, "OK"}, {400, "Bad Request"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {431, "Request Header Fields Too Large"}};
    const QByteArray page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Quillpost</title></head>"
                            "<body><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>\n";
    socket->setProperty("answered", true);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status) + "\r\n"
                  "Content-Type: text/html; charset=utf-8\r\n"
                  "Cache-Control: no-store\r\n"
                  "Connection: close\r\n"
                  "Content-Length: "
                  + QByteArray::number(page.size()) + "\r\n\r\n" + page);
    socket->disconnectFromHost();
}
