#include "discovery/SettingsFinder.h"

#include "common/TextRules.h"
#include "discovery/AutoconfigFetch.h"
#include "discovery/AutoconfigFile.h"
#include "discovery/ProviderTable.h"
#include "discovery/SrvRecords.h"

#include <QDnsLookup>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QUrlQuery>

namespace discovery {

namespace {

constexpr int kRouteCount = int(SettingsFinder::Route::AutoconfigWellKnown) + 1;

QString hostingWords(Hosting hosting)
{
    return hosting == Hosting::Google ? u"MX: hosted by Google"_qs : u"MX: hosted by Microsoft"_qs;
}

} // namespace

SettingsFinder::SettingsFinder(QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    qRegisterMetaType<QList<discovery::Candidate>>();
}

SettingsFinder::~SettingsFinder()
{
    clear();
}

void SettingsFinder::setTimeouts(int lookupMs, int httpsMs)
{
    m_lookupTimeoutMs = lookupMs;
    m_httpsTimeoutMs = httpsMs;
}

void SettingsFinder::setCaCertificates(const QList<QSslCertificate>& certificates)
{
    m_caCertificates = certificates;
}

void SettingsFinder::find(const QString& address)
{
    stop();
    m_running = true;
    m_address = TextRules::envelopeAddress(TextRules::trimmed(address));
    m_domain = usableHostName(TextRules::domainOf(m_address));
    m_found = QList<QList<Candidate>>(kRouteCount);
    const quint64 generation = m_generation;
    if (m_domain.isEmpty() || m_address.indexOf(u'@') <= 0) {
        // No domain to ask about: nothing found, told from the event loop as any other end.
        QTimer::singleShot(0, this, [this, generation] {
            if (generation == m_generation) {
                finishIfDone();
            }
        });
        return;
    }
    m_open = {Route::ProviderTable,  Route::SrvSubmissions,     Route::SrvSubmission, Route::Mx,
              Route::AutoconfigHost, Route::AutoconfigWellKnown};

    QTimer::singleShot(0, this, [this, generation] {
        if (generation != m_generation) {
            return;
        }
        QList<Candidate> rows;
        for (const ProviderRow& row : ProviderTable::rowsFor(m_domain)) {
            rows.append(
                ProviderTable::candidate(row, m_address, Origin::ProviderTable, u"provider table"_qs));
        }
        routeDone(Route::ProviderTable, rows.isEmpty() ? RouteEnd::NothingFound : RouteEnd::Found, rows);
    });
    startLookup(Route::SrvSubmissions, u"_submissions._tcp."_qs + m_domain, QDnsLookup::SRV);
    startLookup(Route::SrvSubmission, u"_submission._tcp."_qs + m_domain, QDnsLookup::SRV);
    startLookup(Route::Mx, m_domain, QDnsLookup::MX);

    QUrl hostUrl(u"https://autoconfig."_qs + m_domain + u"/mail/config-v1.1.xml"_qs);
    QUrlQuery query;
    query.addQueryItem(u"emailaddress"_qs, QString::fromLatin1(QUrl::toPercentEncoding(m_address)));
    hostUrl.setQuery(query);
    startFetch(Route::AutoconfigHost, hostUrl);
    startFetch(Route::AutoconfigWellKnown,
               QUrl(u"https://"_qs + m_domain + u"/.well-known/autoconfig/mail/config-v1.1.xml"_qs));
}

void SettingsFinder::stop()
{
    ++m_generation;
    m_running = false;
    clear();
}

void SettingsFinder::clear()
{
    const QList<QObject*> work = m_work;
    m_work.clear();
    m_open.clear();
    for (QObject* object : work) {
        object->disconnect(this);
        if (auto* lookup = qobject_cast<QDnsLookup*>(object)) {
            lookup->abort();
        } else if (auto* fetch = qobject_cast<AutoconfigFetch*>(object)) {
            fetch->abort();
        }
        object->deleteLater();
    }
}

void SettingsFinder::startLookup(Route route, const QString& name, int type)
{
    auto* lookup = new QDnsLookup(QDnsLookup::Type(type), name, this);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    m_work << lookup << timer;
    connect(lookup, &QDnsLookup::finished, this, [this, route, lookup, timer] {
        timer->stop();
        lookupEnded(route, lookup, false);
    });
    // The resolver's own tries may take much longer than a person should wait.
    connect(timer, &QTimer::timeout, this, [this, route, lookup] {
        lookup->disconnect(this);
        lookupEnded(route, lookup, true);
    });
    timer->start(m_lookupTimeoutMs);
    lookup->lookup();
}

void SettingsFinder::lookupEnded(Route route, QDnsLookup* lookup, bool timedOut)
{
    if (timedOut) {
        routeDone(route, RouteEnd::TimedOut, {});
        return;
    }
    if (lookup->error() != QDnsLookup::NoError) {
        const bool absent = lookup->error() == QDnsLookup::NotFoundError;
        routeDone(route, absent ? RouteEnd::NothingFound : RouteEnd::Failed, {});
        return;
    }
    QList<Candidate> found;
    if (route == Route::Mx) {
        for (const QDnsMailExchangeRecord& record : lookup->mailExchangeRecords()) {
            const Hosting hosting = ProviderTable::hostingOf(record.exchange());
            const QList<ProviderRow> rows = ProviderTable::rowsHostedBy(hosting);
            for (const ProviderRow& row : rows) {
                found.append(ProviderTable::candidate(row, m_address, Origin::Mx, hostingWords(hosting)));
            }
            if (!rows.isEmpty()) {
                break;
            }
        }
    } else {
        QList<SrvTarget> records;
        for (const QDnsServiceRecord& record : lookup->serviceRecords()) {
            records.append({record.priority(), record.weight(), record.port(), record.target()});
        }
        const Protection protection =
            route == Route::SrvSubmissions ? Protection::ImplicitTls : Protection::StartTls;
        found = SrvRecords::candidates(records, protection, m_address);
    }
    routeDone(route, found.isEmpty() ? RouteEnd::NothingFound : RouteEnd::Found, found);
}

void SettingsFinder::startFetch(Route route, const QUrl& url)
{
    auto* fetch = new AutoconfigFetch(m_network, m_caCertificates, m_httpsTimeoutMs, this);
    m_work << fetch;
    connect(fetch, &AutoconfigFetch::done, this, [this, route, fetch](AutoconfigFetch::End how) {
        switch (how) {
        case AutoconfigFetch::End::Read: {
            const QUrl where = fetch->url().adjusted(QUrl::RemoveQuery);
            const QList<Candidate> found = AutoconfigFile::candidates(
                fetch->body(), m_address, u"autoconfig file at "_qs + where.toString());
            routeDone(route, found.isEmpty() ? RouteEnd::NothingFound : RouteEnd::Found, found);
            return;
        }
        case AutoconfigFetch::End::NotThere:
            routeDone(route, RouteEnd::NothingFound, {});
            return;
        case AutoconfigFetch::End::Refused:
            routeDone(route, RouteEnd::Refused, {});
            return;
        case AutoconfigFetch::End::Failed:
            routeDone(route, RouteEnd::Failed, {});
            return;
        case AutoconfigFetch::End::TimedOut:
            routeDone(route, RouteEnd::TimedOut, {});
            return;
        }
    });
    fetch->start(url);
}

void SettingsFinder::routeDone(Route route, RouteEnd end, const QList<Candidate>& found)
{
    if (!m_running || !m_open.contains(route)) {
        return;
    }
    m_open.removeOne(route);
    m_found[int(route)] = found;
    emit routeEnded(route, end, int(found.size()));
    finishIfDone();
}

void SettingsFinder::finishIfDone()
{
    if (!m_running || !m_open.isEmpty()) {
        return;
    }
    QList<Candidate> all;
    for (const QList<Candidate>& found : m_found) {
        all += found;
    }
    const quint64 generation = m_generation;
    clear();
    // Told from the event loop, never from inside a reply's or a lookup's handler: a window may
    // open a box on it.
    QTimer::singleShot(0, this, [this, generation, candidates = ranked(all)] {
        if (generation != m_generation || !m_running) {
            return;
        }
        m_running = false;
        emit finished(candidates);
    });
}

} // namespace discovery
