// The autoconfig file's outgoing servers, on a table of files: good ones, placeholders, malformed,
// huge, and host names with control characters or spaces.
#include "discovery/AutoconfigFile.h"

#include <gtest/gtest.h>

using namespace discovery;

namespace {

const QString kAddress = u"ann.lee@example.test"_qs;

QByteArray file(const QByteArray& servers)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clientConfig version=\"1.1\">\n"
           "<emailProvider id=\"example.test\"><domain>example.test</domain>\n"
           "<incomingServer type=\"imap\"><hostname>imap.example.test</hostname><port>993</port>"
           "<socketType>SSL</socketType><username>%EMAILADDRESS%</username>"
           "<authentication>password-cleartext</authentication></incomingServer>\n"
        + servers + "</emailProvider></clientConfig>\n";
}

QByteArray server(const QByteArray& host, const QByteArray& port, const QByteArray& socketType,
                  const QByteArray& userName = "%EMAILADDRESS%",
                  const QByteArray& authentication = "password-cleartext")
{
    return "<outgoingServer type=\"smtp\"><hostname>" + host + "</hostname><port>" + port
        + "</port><socketType>" + socketType + "</socketType><username>" + userName
        + "</username><authentication>" + authentication + "</authentication></outgoingServer>\n";
}

// host:port/protection/login/user name of each candidate.
QStringList read(const QByteArray& xml)
{
    QStringList lines;
    for (const Candidate& found : AutoconfigFile::candidates(xml, kAddress, u"autoconfig file at test"_qs)) {
        lines.append(u"%1:%2/%3/%4/%5"_qs.arg(found.host)
                         .arg(found.port)
                         .arg(int(found.protection))
                         .arg(int(found.login))
                         .arg(found.userName));
    }
    return lines;
}

struct Row
{
    const char* name;
    QByteArray xml;
    QStringList expected;
};

TEST(AutoconfigFile, TableOfFiles)
{
    const QString tls = u"0"_qs, starttls = u"1"_qs, none = u"2"_qs;
    const QString password = u"0"_qs, google = u"2"_qs, noLogin = u"3"_qs;
    const auto line = [](const QString& host, const QString& protection, const QString& login,
                         const QString& user) {
        return u"%1/%2/%3/%4"_qs.arg(host, protection, login, user);
    };
    const Row rows[] = {
        {"good, both kinds",
         file(server("smtp.example.test", "465", "SSL") + server("smtp.example.test", "587", "STARTTLS")),
         {line(u"smtp.example.test:465"_qs, tls, password, kAddress),
          line(u"smtp.example.test:587"_qs, starttls, password, kAddress)}},
        {"plain with no login",
         file(server("Relay.Example.Test.", "25", "plain", "", "none")),
         {line(u"relay.example.test:25"_qs, none, noLogin, kAddress)}},
        {"placeholders",
         file(server("smtp.%EMAILDOMAIN%", "587", "STARTTLS", "%EMAILLOCALPART%")
              + server("smtp.example.test", "465", "SSL", "%EMAILDOMAIN%\\%EMAILLOCALPART%")),
         {line(u"smtp.example.test:587"_qs, starttls, password, u"ann.lee"_qs),
          line(u"smtp.example.test:465"_qs, tls, password, u"example.test\\ann.lee"_qs)}},
        {"OAuth2 at a known provider's host",
         file(server("smtp.gmail.com", "465", "SSL", "%EMAILADDRESS%", "OAuth2")),
         {line(u"smtp.gmail.com:465"_qs, tls, google, kAddress)}},
        {"OAuth2 at an unknown host",
         file(server("smtp.example.test", "465", "SSL", "%EMAILADDRESS%", "OAuth2")),
         {}},
        {"no outgoing server", file(""), {}},
        {"another type",
         file("<outgoingServer type=\"exchange\"><hostname>x.example.test</hostname>"
              "<port>443</port><socketType>SSL</socketType></outgoingServer>"),
         {}},
        {"unknown socket type and bad ports",
         file(server("a.example.test", "465", "TLS1.3") + server("b.example.test", "0", "SSL")
              + server("c.example.test", "70000", "SSL") + server("d.example.test", "x", "SSL")),
         {}},
        {"malformed: cut short", file(server("smtp.example.test", "465", "SSL")).left(400), {}},
        {"malformed: unclosed element",
         "<clientConfig><emailProvider>" + server("smtp.example.test", "465", "SSL"),
         {}},
        {"not XML", "<html><body>Not found</body>", {}},
        {"empty", "", {}},
        {"control character in the host", file(server("smtp.example.test&#x1;", "465", "SSL")), {}},
        {"line break in the host", file(server("smtp.example.test&#10;evil.test", "465", "SSL")), {}},
        {"space in the host", file(server("smtp example.test", "465", "SSL")), {}},
        {"path in the host", file(server("smtp.example.test/x", "465", "SSL")), {}},
        {"one bad entry, one good",
         file(server("bad host", "465", "SSL") + server("smtp.example.test", "587", "STARTTLS")),
         {line(u"smtp.example.test:587"_qs, starttls, password, kAddress)}},
        {"line break in the user name",
         file(server("smtp.example.test", "465", "SSL", "ann&#13;&#10;RCPT")),
         {line(u"smtp.example.test:465"_qs, tls, password, kAddress)}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(read(row.xml), row.expected) << row.name;
    }
}

TEST(AutoconfigFile, AFileOverOneMegabyteGivesNothing)
{
    const QByteArray good = file(server("smtp.example.test", "465", "SSL"));
    const QByteArray padding = "<!--" + QByteArray(AutoconfigFile::kMaxBytes, 'x') + "-->";
    EXPECT_EQ(read(good).size(), 1);
    EXPECT_TRUE(read(good + padding).isEmpty());
}

TEST(AutoconfigFile, EntitiesDoNotExpandWithoutBound)
{
    // A "billion laughs" file: the reader refuses it rather than growing without end.
    QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE clientConfig [<!ENTITY a \"aaaaaaaaaa\">";
    for (int level = 1; level < 10; ++level) {
        const QByteArray previous = "&" + QByteArray(1, char('a' + level - 1)) + ";";
        xml += "<!ENTITY " + QByteArray(1, char('a' + level)) + " \"" + previous.repeated(10) + "\">";
    }
    xml += "]><clientConfig><emailProvider>" + server("smtp.example.test", "465", "SSL", "&j;")
        + "</emailProvider></clientConfig>";
    const QList<Candidate> found = AutoconfigFile::candidates(xml, kAddress, u"test"_qs);
    for (const Candidate& candidate : found) {
        EXPECT_LT(candidate.userName.size(), 100000);
    }
}

} // namespace
