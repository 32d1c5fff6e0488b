// Finds candidate submission settings for a sender's address along every route at once: the
// built-in provider table, the domain's SRV records for _submissions._tcp and _submission._tcp, its
// MX records (to recognise a domain hosted by Google or Microsoft), and its autoconfig file at
// autoconfig.<domain> and at <domain>/.well-known over HTTPS. Each route has a bounded wait; the
// whole takes about as long as the slowest route. Nothing but those lookups and requests leaves the
// machine, and no secret is involved.
//
// One find at a time: find() stops the one before. routeEnded() tells of each route as it ends, then
// one finished() gives the candidates ranked (see ranked()); an empty list when nothing was found.
// After stop() nothing more is reported.
#pragma once

#include "discovery/Candidate.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QDnsLookup;
class QNetworkAccessManager;

namespace discovery {

class AutoconfigFetch;

class SettingsFinder : public QObject
{
    Q_OBJECT

public:
    enum class Route {
        ProviderTable,
        SrvSubmissions,
        SrvSubmission,
        Mx,
        AutoconfigHost,
        AutoconfigWellKnown,
    };
    Q_ENUM(Route)

    enum class RouteEnd {
        Found,
        NothingFound,
        TimedOut,
        Refused, // the server answered with what is not taken: a redirect elsewhere, too large a file
        Failed,  // no answer to use: no connection, a certificate that fails its check
    };
    Q_ENUM(RouteEnd)

    static constexpr int kLookupTimeoutMs = 5000;
    static constexpr int kHttpsTimeoutMs = 10000;

    explicit SettingsFinder(QObject* parent = nullptr);
    ~SettingsFinder() override;

    // For tests: shorter waits, and the certificate authorities the HTTPS routes trust in place of
    // the system's (empty: the system's).
    void setTimeouts(int lookupMs, int httpsMs);
    void setCaCertificates(const QList<QSslCertificate>& certificates);

    void find(const QString& address);
    void stop();
    bool isRunning() const { return m_running; }

signals:
    void routeEnded(discovery::SettingsFinder::Route route, discovery::SettingsFinder::RouteEnd end,
                    int found);
    void finished(const QList<discovery::Candidate>& candidates);

private:
    void startLookup(Route route, const QString& name, int type);
    void lookupEnded(Route route, QDnsLookup* lookup, bool timedOut);
    void startFetch(Route route, const QUrl& url);
    void routeDone(Route route, RouteEnd end, const QList<Candidate>& found);
    void finishIfDone();
    void clear();

    QNetworkAccessManager* m_network;
    QList<QSslCertificate> m_caCertificates;
    int m_lookupTimeoutMs = kLookupTimeoutMs;
    int m_httpsTimeoutMs = kHttpsTimeoutMs;

    QString m_address;
    QString m_domain;
    bool m_running = false;
    quint64 m_generation = 0;
    QList<QObject*> m_work; // lookups, their timers and fetches of the find under way
    QList<Route> m_open;
    QList<QList<Candidate>> m_found; // by route, in Route's order
};

} // namespace discovery
