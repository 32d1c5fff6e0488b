#include "scripted_browser.h"

#include "test_ca.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTest>

#include <memory>

ScriptedBrowser::ScriptedBrowser(const TestCa& ca)
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.addCaCertificates(QSslCertificate::fromPath(ca.caFile()));
}

ScriptedBrowser::Page ScriptedBrowser::get(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(m_tls);
    request.setTransferTimeout(20000);
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    QTest::qWaitFor([&] { return reply->isFinished(); }, 30000);
    Page page;
    page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    page.location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    page.text = QString::fromUtf8(reply->readAll());
    return page;
}
