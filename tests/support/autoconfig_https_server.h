// A small HTTPS server for the settings finder's tests, in the test's own event loop: the tests'
// CA's good certificate, HTTP/1.1, one request per connection. Each host and path the test sets
// gets its answer (a file, a redirect, a status, or none at all); anything else gets 404. It keeps
// every request it was sent, by host and target.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslServer>
#include <QString>
#include <QStringList>

class TestCa;

class AutoconfigHttpsServer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray location;        // a Location header, for a redirect
        bool announceLength = true; // false: no Content-Length, the body ends with the connection
        bool never = false;         // the request is read and never answered
    };

    explicit AutoconfigHttpsServer(const TestCa& ca);

    // Listens on address:port; false with error() saying why not.
    bool listen(const QString& address, quint16 port = 443);
    QString error() const { return m_error; }

    // `path` without the query; the host without regard to case.
    void answer(const QString& host, const QString& path, const Answer& answer);

    // "host target" of each request in the order they came, the query included.
    QStringList requests() const { return m_requests; }

private:
    void accept();
    void readRequest(QTcpSocket* socket);

    QSslServer m_server;
    QString m_error;
    QMap<QString, Answer> m_answers; // "host path"
    QStringList m_requests;
};
