// The built-in provider table: each known domain gives its rows; a sub-domain or a look-alike gives
// none; MX exchanges under Google's or Microsoft's names give the hosting provider, look-alikes not.
#include "discovery/ProviderTable.h"

#include <gtest/gtest.h>

using namespace discovery;

namespace {

struct Known
{
    const char* domain;
    const char* host;
    quint16 port;
    Protection protection;
    Login login;
};

TEST(ProviderTable, EachKnownDomainGivesItsFirstRow)
{
    const Known rows[] = {
        {"gmail.com", "smtp.gmail.com", 465, Protection::ImplicitTls, Login::OAuth2Google},
        {"GoogleMail.com.", "smtp.gmail.com", 465, Protection::ImplicitTls, Login::OAuth2Google},
        {"outlook.com", "smtp-mail.outlook.com", 587, Protection::StartTls, Login::OAuth2Microsoft},
        {"hotmail.com", "smtp-mail.outlook.com", 587, Protection::StartTls, Login::OAuth2Microsoft},
        {"zohomail.com", "smtp.zoho.com", 465, Protection::ImplicitTls, Login::Password},
        {"fastmail.com", "smtp.fastmail.com", 465, Protection::ImplicitTls, Login::Password},
        {"mailbox.org", "smtp.mailbox.org", 465, Protection::ImplicitTls, Login::Password},
    };
    for (const Known& known : rows) {
        SCOPED_TRACE(known.domain);
        const QList<ProviderRow> found = ProviderTable::rowsFor(QString::fromLatin1(known.domain));
        ASSERT_FALSE(found.isEmpty());
        EXPECT_EQ(found.first().host, QString::fromLatin1(known.host));
        EXPECT_EQ(found.first().port, known.port);
        EXPECT_EQ(found.first().protection, known.protection);
        EXPECT_EQ(found.first().login, known.login);
    }
}

TEST(ProviderTable, SubDomainsAndLookAlikesGiveNothing)
{
    for (const char* domain : {"mail.gmail.com", "gmail.com.evil.test", "xgmail.com", "gmail.co", "gmail",
                               "outlook.com.example", "office365.com", ""}) {
        EXPECT_TRUE(ProviderTable::rowsFor(QString::fromLatin1(domain)).isEmpty()) << domain;
    }
}

TEST(ProviderTable, TheUserNameIsTheWholeAddress)
{
    const ProviderRow row = ProviderTable::rowsFor(u"gmail.com"_qs).first();
    const Candidate found =
        ProviderTable::candidate(row, u"ann@gmail.com"_qs, Origin::ProviderTable, u"provider table"_qs);
    EXPECT_EQ(found.userName, u"ann@gmail.com"_qs);
    EXPECT_EQ(found.provider, u"Google"_qs);
    EXPECT_TRUE(found.isProviderRow());
}

TEST(ProviderTable, MxExchangesNameTheHostingProvider)
{
    const std::pair<const char*, Hosting> exchanges[] = {
        {"aspmx.l.google.com.", Hosting::Google},
        {"ALT1.ASPMX.L.GOOGLE.COM", Hosting::Google},
        {"alt2.aspmx.l.googlemail.com", Hosting::Google},
        {"smtp.google.com", Hosting::Google},
        {"contoso-com.mail.protection.outlook.com", Hosting::Microsoft},
        {"mail.protection.outlook.com", Hosting::None},
        {"aspmx.l.google.com.evil.test", Hosting::None},
        {"notgoogle.com", Hosting::None},
        {"google.com-mail.test", Hosting::None},
        {"contoso.mail.protection.outlook.com.evil.test", Hosting::None},
        {"outlook-com.olc.protection.outlook.com", Hosting::None},
    };
    for (const auto& [exchange, hosting] : exchanges) {
        EXPECT_EQ(ProviderTable::hostingOf(QString::fromLatin1(exchange)), hosting) << exchange;
    }
    EXPECT_EQ(ProviderTable::rowsHostedBy(Hosting::Google).first().host, u"smtp.gmail.com"_qs);
    EXPECT_EQ(ProviderTable::rowsHostedBy(Hosting::Microsoft).first().host, u"smtp.office365.com"_qs);
    EXPECT_TRUE(ProviderTable::rowsHostedBy(Hosting::None).isEmpty());
}

// Every row can be used as it stands: a host name, a port, a source page in the code beside it.
TEST(ProviderTable, EveryRowIsUsable)
{
    for (const ProviderRow& row : ProviderTable::all()) {
        SCOPED_TRACE(row.host.toStdString());
        EXPECT_EQ(usableHostName(row.host), row.host);
        EXPECT_NE(row.port, 0);
        EXPECT_FALSE(row.domains.isEmpty() && row.hostedBy == Hosting::None);
    }
}

} // namespace
