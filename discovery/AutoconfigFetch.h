// One autoconfig file fetched over HTTPS: redirects followed only to https on the same host and
// port, at most AutoconfigFile::kMaxBytes read, a bounded wait. Ends once with done(); nothing after
// abort().
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace discovery {

class AutoconfigFetch : public QObject
{
    Q_OBJECT

public:
    enum class End {
        Read,     // body() holds the file
        NotThere, // an HTTP status other than 200
        Refused,  // a redirect elsewhere, or a file too large
        Failed,   // no connection, a certificate that fails its check, a broken reply
        TimedOut,
    };
    Q_ENUM(End)

    // An empty `caCertificates` trusts the system's.
    AutoconfigFetch(QNetworkAccessManager* network, const QList<QSslCertificate>& caCertificates,
                    int timeoutMs, QObject* parent = nullptr);
    ~AutoconfigFetch() override;

    void start(const QUrl& url);
    void abort();

    QByteArray body() const { return m_body; }
    // The address the file was read from, after redirects.
    QUrl url() const { return m_url; }

signals:
    void done(discovery::AutoconfigFetch::End end);

private:
    void request(const QUrl& url);
    void readSome();
    void replyFinished();
    void end(End how);
    void dropReply();

    QNetworkAccessManager* m_network;
    QList<QSslCertificate> m_caCertificates;
    QPointer<QNetworkReply> m_reply;
    QTimer m_timer;
    QUrl m_url;
    QByteArray m_body;
    int m_redirects = 0;
    bool m_ended = false;
};

} // namespace discovery
