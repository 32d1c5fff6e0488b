#include "discovery/AutoconfigFile.h"

#include "common/TextRules.h"
#include "discovery/ProviderTable.h"

#include <QXmlStreamReader>

#include <optional>

namespace discovery::AutoconfigFile {

namespace {

struct Entry
{
    QString hostname;
    QString port;
    QString socketType;
    QString username;
    QStringList authentication;
};

QString filledIn(QString text, const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    text.replace(u"%EMAILADDRESS%"_qs, address);
    text.replace(u"%EMAILLOCALPART%"_qs, address.left(at));
    text.replace(u"%EMAILDOMAIN%"_qs, address.mid(at + 1));
    return text;
}

std::optional<Protection> protectionOf(const QString& socketType)
{
    if (socketType.compare(u"SSL"_qs, Qt::CaseInsensitive) == 0) {
        return Protection::ImplicitTls;
    }
    if (socketType.compare(u"STARTTLS"_qs, Qt::CaseInsensitive) == 0) {
        return Protection::StartTls;
    }
    if (socketType.compare(u"plain"_qs, Qt::CaseInsensitive) == 0) {
        return Protection::None;
    }
    return std::nullopt;
}

// The first way of logging in the file names that this program knows. An OAuth2 entry names no
// provider: it is taken for the provider whose table row has that host, and left out otherwise.
std::optional<Login> loginOf(const QStringList& authentication, Hosting hostedBy)
{
    if (authentication.isEmpty()) {
        return Login::Password;
    }
    for (const QString& way : authentication) {
        if (way == u"password-cleartext"_qs || way == u"password-encrypted"_qs) {
            return Login::Password;
        }
        if (way == u"none"_qs) {
            return Login::None;
        }
        if (way == u"OAuth2"_qs && hostedBy == Hosting::Google) {
            return Login::OAuth2Google;
        }
        if (way == u"OAuth2"_qs && hostedBy == Hosting::Microsoft) {
            return Login::OAuth2Microsoft;
        }
    }
    return std::nullopt;
}

Hosting hostingOfServer(const QString& host)
{
    for (const ProviderRow& row : ProviderTable::all()) {
        if (row.host == host) {
            return row.login == Login::OAuth2Google   ? Hosting::Google
                : row.login == Login::OAuth2Microsoft ? Hosting::Microsoft
                                                      : Hosting::None;
        }
    }
    return Hosting::None;
}

Entry readEntry(QXmlStreamReader& xml)
{
    Entry entry;
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == u"hostname") {
            entry.hostname = xml.readElementText();
        } else if (name == u"port") {
            entry.port = xml.readElementText().trimmed();
        } else if (name == u"socketType") {
            entry.socketType = xml.readElementText().trimmed();
        } else if (name == u"username") {
            entry.username = xml.readElementText();
        } else if (name == u"authentication") {
            entry.authentication.append(xml.readElementText().trimmed());
        } else {
            xml.skipCurrentElement();
        }
    }
    return entry;
}

std::optional<Candidate> candidateOf(const Entry& entry, const QString& address, const QString& source)
{
    const QString host = usableHostName(filledIn(entry.hostname.trimmed(), address));
    bool isNumber = false;
    const uint port = entry.port.toUInt(&isNumber);
    const std::optional<Protection> protection = protectionOf(entry.socketType);
    const std::optional<Login> login = loginOf(entry.authentication, hostingOfServer(host));
    if (host.isEmpty() || !isNumber || port == 0 || port > 65535 || !protection || !login) {
        return std::nullopt;
    }
    Candidate candidate;
    candidate.host = host;
    candidate.port = quint16(port);
    candidate.protection = *protection;
    candidate.login = *login;
    const QString userName = filledIn(entry.username.trimmed(), address);
    // A user name that would put a line break or a control character into the settings is not
    // taken: the person's address is the likelier user name.
    candidate.userName =
        userName.isEmpty() || TextRules::hasControlCharacter(userName) || TextRules::hasLineBreak(userName)
        ? address
        : userName;
    candidate.origin = Origin::Autoconfig;
    candidate.source = source;
    return candidate;
}

} // namespace

QList<Candidate> candidates(const QByteArray& bytes, const QString& address, const QString& source)
{
    if (bytes.size() > kMaxBytes) {
        return {};
    }
    QList<Entry> entries;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"outgoingServer"
            && xml.attributes().value(QLatin1StringView("type")) == u"smtp") {
            entries.append(readEntry(xml));
        }
    }
    // A file cut short or broken anywhere is not trusted in part.
    if (xml.hasError()) {
        return {};
    }
    QList<Candidate> found;
    for (const Entry& entry : entries) {
        if (const std::optional<Candidate> candidate = candidateOf(entry, address, source)) {
            found.append(*candidate);
        }
    }
    return found;
}

} // namespace discovery::AutoconfigFile
