#include "discovery/AutoconfigFetch.h"

#include "discovery/AutoconfigFile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace discovery {

namespace {

constexpr int kMaxRedirects = 5;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

AutoconfigFetch::AutoconfigFetch(QNetworkAccessManager* network, const QList<QSslCertificate>& caCertificates,
                                 int timeoutMs, QObject* parent)
    : QObject(parent)
    , m_network(network)
    , m_caCertificates(caCertificates)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { end(End::TimedOut); });
}

AutoconfigFetch::~AutoconfigFetch()
{
    dropReply();
}

void AutoconfigFetch::start(const QUrl& url)
{
    m_timer.start();
    request(url);
}

void AutoconfigFetch::abort()
{
    m_ended = true;
    m_timer.stop();
    dropReply();
}

void AutoconfigFetch::request(const QUrl& url)
{
    m_url = url;
    m_body.clear();
    QNetworkRequest request(url);
    // Each redirect is looked at here: Qt's own policies would follow one to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_caCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(m_caCertificates);
        request.setSslConfiguration(tls);
    }
    m_reply = m_network->get(request);
    // Qt would otherwise read a huge body into memory before readyRead says so.
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::readyRead, this, &AutoconfigFetch::readSome);
    connect(m_reply, &QNetworkReply::finished, this, &AutoconfigFetch::replyFinished);
}

void AutoconfigFetch::readSome()
{
    if (!m_reply) {
        return;
    }
    const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (announced > AutoconfigFile::kMaxBytes) {
        end(End::Refused);
        return;
    }
    m_body += m_reply->read(AutoconfigFile::kMaxBytes + 1 - m_body.size());
    if (m_body.size() > AutoconfigFile::kMaxBytes) {
        end(End::Refused);
    }
}

void AutoconfigFetch::replyFinished()
{
    if (!m_reply || m_ended) {
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect(status)) {
        // The raw header: Qt's parsed one drops a relative reference, which RFC 9110 10.2.2 allows.
        const QUrl location = QUrl::fromEncoded(m_reply->rawHeader("Location"), QUrl::StrictMode);
        const QUrl next = m_url.resolved(location);
        const bool sameServer = location.isValid() && !location.isEmpty() && next.scheme() == u"https"_qs
            && next.host().compare(m_url.host(), Qt::CaseInsensitive) == 0
            && next.port(443) == m_url.port(443);
        if (!sameServer || ++m_redirects > kMaxRedirects) {
            end(End::Refused);
            return;
        }
        dropReply();
        request(next);
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError && status == 0) {
        end(End::Failed);
        return;
    }
    if (status != 200) {
        end(End::NotThere);
        return;
    }
    readSome();
    if (!m_ended) {
        end(End::Read);
    }
}

void AutoconfigFetch::end(End how)
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    m_timer.stop();
    if (how != End::Read) {
        m_body.clear();
    }
    dropReply();
    emit done(how);
}

void AutoconfigFetch::dropReply()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

} // namespace discovery
