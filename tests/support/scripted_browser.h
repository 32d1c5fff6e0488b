// A browser for the OAuth2 tests: one GET at a time on QNetworkAccessManager, trusting the tests'
// CA, following no redirect (the test decides where to go next) and using no proxy. It consents to
// whatever the tests' authorization server asks, as that server never asks.
#pragma once

#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class TestCa;

class ScriptedBrowser
{
public:
    struct Page
    {
        int status = 0; // 0: no HTTP answer (refused, reset)
        QUrl location;
        QString text;
    };

    explicit ScriptedBrowser(const TestCa& ca);

    // Runs the event loop until the answer is in, so a listener in this process can answer.
    Page get(const QUrl& url);

private:
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
};
