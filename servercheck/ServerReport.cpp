#include "servercheck/ServerReport.h"

#include <algorithm>

namespace {

// A certificate that ends within this many days is worth a word before it stops sends.
constexpr qint64 kExpirySoonDays = 30;

// The mechanisms that carry a bearer token rather than a password (RFC 7628, and the older one
// Microsoft and Google still name).
bool isTokenMechanism(const QString& mechanism)
{
    return mechanism == u"XOAUTH2" || mechanism == u"OAUTHBEARER";
}

// The OAuth2 choice of the settings window that fits the server's name, in that window's words.
QString oauth2Choice(const QString& host)
{
    const QString name = host.toLower();
    for (const char* suffix : {"outlook.com", "office365.com", "office.com", "hotmail.com", "live.com"}) {
        if (name == QLatin1String(suffix) || name.endsWith(u'.' + QLatin1String(suffix))) {
            return QStringLiteral("Microsoft account (OAuth2)");
        }
    }
    for (const char* suffix : {"gmail.com", "google.com", "googlemail.com"}) {
        if (name == QLatin1String(suffix) || name.endsWith(u'.' + QLatin1String(suffix))) {
            return QStringLiteral("Google account (OAuth2)");
        }
    }
    return QStringLiteral("a sign-in with OAuth2");
}

// "25 MB", "10.2 MB": in decimal megabytes, as providers state their limits.
QString megabytes(qint64 bytes)
{
    QString text = QString::number(double(bytes) / 1e6, 'f', 1);
    if (text.endsWith(u".0")) {
        text.chop(2);
    }
    return text + QStringLiteral(" MB");
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString dateText(const QDateTime& time)
{
    return time.isValid() ? time.toUTC().toString(u"yyyy-MM-dd HH:mm 'UTC'"_qs)
                          : QStringLiteral("(unreadable)");
}

QString daysText(qint64 days)
{
    if (days < 0) {
        return days == -1 ? QStringLiteral("expired 1 day ago")
                          : QStringLiteral("expired %1 days ago").arg(-days);
    }
    return days == 1 ? QStringLiteral("1 day left") : QStringLiteral("%1 days left").arg(days);
}

QString portTitle(const PortReport& port)
{
    return port.implicitTls ? QStringLiteral("Port %1 (TLS from the first byte)").arg(port.port)
                            : QStringLiteral("Port %1 (in clear, STARTTLS where offered)").arg(port.port);
}

QString endingText(const PortReport& port)
{
    if (port.works()) {
        return QStringLiteral("a send could work here");
    }
    if (port.ending == PortReport::Ending::Completed && port.startTlsOffered && !port.tlsOpen) {
        return QStringLiteral("STARTTLS is offered but TLS did not start");
    }
    return port.problem.isEmpty() ? QStringLiteral("a send would not work here") : port.problem;
}

void addCapabilities(QStringList& lines, const QString& heading, const QStringList& ehlo)
{
    if (ehlo.isEmpty()) {
        return;
    }
    lines << heading;
    for (const QString& line : ehlo) {
        lines << QStringLiteral("    ") + line;
    }
}

void addFeatures(QStringList& lines, const PortReport& port)
{
    const SmtpCapabilities& c = port.capabilities();
    const QStringList methods = c.authMechanisms;
    lines << QStringLiteral("  Login methods: ")
            + (methods.isEmpty() ? QStringLiteral("none offered") : methods.join(u' '));
    const bool inClear = !port.inClear.authMechanisms.isEmpty() && !port.implicitTls;
    lines << QStringLiteral("  Login offered in clear: ") + yesNo(inClear);
    lines << QStringLiteral("  SIZE: ")
            + (!c.size ? QStringLiteral("not offered")
                   : c.sizeLimit > 0
                   ? QStringLiteral("%1 bytes (%2)").arg(c.sizeLimit).arg(megabytes(c.sizeLimit))
                   : QStringLiteral("offered, no limit named"));
    const std::pair<const char*, bool> flags[] = {
        {"SMTPUTF8", c.smtpUtf8},
        {"8BITMIME", c.eightBitMime},
        {"PIPELINING", c.pipelining},
        {"CHUNKING", c.chunking},
        {"DSN", c.dsn},
        {"REQUIRETLS", c.requireTls},
    };
    for (const auto& [name, offered] : flags) {
        lines << QStringLiteral("  %1: %2").arg(QLatin1String(name), yesNo(offered));
    }
}

void addTls(QStringList& lines, const PortReport& port, const QDateTime& now)
{
    if (!port.implicitTls && !port.ehloInClear.isEmpty()) {
        lines << QStringLiteral("  STARTTLS offered: ") + yesNo(port.startTlsOffered);
    }
    if (!port.tlsTried) {
        return;
    }
    lines << QStringLiteral("  TLS: ")
            + (port.tlsOpen ? port.tlsVersion + QStringLiteral(", ") + port.tlsCipher
                            : QStringLiteral("failed: ") + port.problem);
    for (qsizetype i = 0; i < port.chain.size(); ++i) {
        const TlsFilter::PeerCertificate& certificate = port.chain.at(i);
        lines << QStringLiteral("  Certificate %1: %2").arg(i + 1).arg(certificate.subject);
        lines << QStringLiteral("    Issuer: ") + certificate.issuer;
        lines << QStringLiteral("    Valid from %1 until %2 (%3)")
                     .arg(dateText(certificate.notBefore), dateText(certificate.notAfter),
                          daysText(now.daysTo(certificate.notAfter)));
    }
    if (!port.chain.isEmpty()) {
        lines << QStringLiteral("  Name matches: ") + yesNo(port.nameMatches);
        lines << QStringLiteral("  Chain trusted: ") + yesNo(port.chainTrusted);
    }
    if (!port.certificateProblem.isEmpty()) {
        lines << QStringLiteral("  Certificate check: failed: ") + port.certificateProblem;
    } else if (port.tlsOpen) {
        lines << QStringLiteral("  Certificate check: passed");
    }
}

QStringList portLines(const PortReport& port, const QDateTime& now)
{
    QStringList lines{portTitle(port)};
    lines << QStringLiteral("  Addresses tried: ")
            + (port.addressesTried.isEmpty() ? QStringLiteral("none") : port.addressesTried.join(u", "_qs));
    lines << QStringLiteral("  Answered: ")
            + (port.answeredBy.isEmpty() ? QStringLiteral("none") : port.answeredBy);
    if (!port.greeting.isEmpty()) {
        lines << QStringLiteral("  Greeting: ") + port.greeting;
    }
    addCapabilities(lines, QStringLiteral("  EHLO in clear:"), port.ehloInClear);
    addTls(lines, port, now);
    addCapabilities(lines, QStringLiteral("  EHLO under TLS:"), port.ehloUnderTls);
    if (port.ehloAnswered) {
        addFeatures(lines, port);
    }
    lines << QStringLiteral("  Result: ") + endingText(port);
    return lines;
}

// The port a send should use: the first that works, TLS from the first byte before STARTTLS before
// none.
const PortReport* bestPort(const QList<PortReport>& ports)
{
    const PortReport* best = nullptr;
    const auto rank = [](const PortReport& port) { return port.implicitTls ? 0 : port.tlsOpen ? 1 : 2; };
    for (const PortReport& port : ports) {
        if (port.works() && (!best || rank(port) < rank(*best))) {
            best = &port;
        }
    }
    return best;
}

} // namespace

bool PortReport::works() const
{
    if (!greeted() || !ehloAnswered) {
        return false;
    }
    if (implicitTls || startTlsOffered) {
        return tlsOpen;
    }
    return true;
}

bool ServerReport::hostUnknown() const
{
    return !ports.isEmpty() && std::all_of(ports.begin(), ports.end(), [](const PortReport& port) {
        return port.ending == PortReport::Ending::NoAddress;
    });
}

bool ServerReport::sendCouldWork() const
{
    return std::any_of(ports.begin(), ports.end(), [](const PortReport& port) { return port.works(); });
}

QStringList ServerReport::advice() const
{
    QStringList words;
    if (hostUnknown()) {
        words << QStringLiteral("The name %1 has no address: check the server's name.").arg(host);
        return words;
    }
    for (const PortReport& port : ports) {
        if (!port.certificateProblem.isEmpty()) {
            words << QStringLiteral("Port %1: the certificate failed its check (%2): a send there will stop.")
                         .arg(port.port)
                         .arg(port.certificateProblem);
        }
        if (!port.implicitTls && !port.inClear.authMechanisms.isEmpty()) {
            words << QStringLiteral("Port %1 offers a login before encryption: never send a password "
                                    "there without TLS or STARTTLS.")
                         .arg(port.port);
        }
    }
    const PortReport* best = bestPort(ports);
    if (!best) {
        words << QStringLiteral("No port took a send: check the server's name and port, and whether "
                                "a firewall blocks the connection.");
        return words;
    }
    const QString protection = best->implicitTls ? QStringLiteral("TLS")
        : best->tlsOpen                          ? QStringLiteral("STARTTLS")
                                                 : QStringLiteral("no encryption");
    words << QStringLiteral("Use port %1 with %2.").arg(best->port).arg(protection);
    if (!best->tlsOpen) {
        words
            << QStringLiteral("Port %1 offers no encryption: the message would go in clear.").arg(best->port);
    }
    const SmtpCapabilities& c = best->capabilities();
    const QStringList& methods = c.authMechanisms;
    if (!methods.isEmpty() && std::all_of(methods.begin(), methods.end(), isTokenMechanism)) {
        words << QStringLiteral("The server offers only %1: choose %2.")
                     .arg(methods.join(QStringLiteral(" and ")), oauth2Choice(host));
    } else if (methods.isEmpty()) {
        words << QStringLiteral("The server offers no login on port %1: it takes mail without one, "
                                "or only from its own network.")
                     .arg(best->port);
    }
    if (!best->chain.isEmpty()) {
        const qint64 days = checkedAt.daysTo(best->chain.constFirst().notAfter);
        if (days >= 0 && days <= kExpirySoonDays) {
            words << (days == 1 ? QStringLiteral("The certificate expires in 1 day.")
                                : QStringLiteral("The certificate expires in %1 days.").arg(days));
        }
    }
    if (c.size && c.sizeLimit > 0) {
        words << QStringLiteral("The server takes at most %1.").arg(megabytes(c.sizeLimit));
    }
    return words;
}

QString ServerReport::text() const
{
    QStringList lines{QStringLiteral("Server check of %1, %2").arg(host, dateText(checkedAt)),
                      QStringLiteral("Nothing was logged in to or sent."), QString()};
    for (const PortReport& port : ports) {
        lines << portLines(port, checkedAt) << QString();
    }
    lines << QStringLiteral("What a send needs:");
    for (const QString& sentence : advice()) {
        lines << QStringLiteral("  - ") + sentence;
    }
    return lines.join(u'\n') + u'\n';
}
