#include "discovery/ProviderTable.h"

namespace discovery {

namespace {

QString bareName(const QString& name)
{
    QString bare = name.trimmed().toLower();
    if (bare.endsWith(u'.')) {
        bare.chop(1);
    }
    return bare;
}

// `name` is `base` or a name under it.
bool isUnder(const QString& name, const QString& base)
{
    return name == base || name.endsWith(u'.' + base);
}

} // namespace

namespace ProviderTable {

const QList<ProviderRow>& all()
{
    using P = Protection;
    using L = Login;
    static const QList<ProviderRow> rows = {
        // smtp.gmail.com, TLS on 465, or STARTTLS on 587; the same servers for Google Workspace,
        // and XOAUTH2 for OAuth 2.0 sign-ins:
        //   https://developers.google.com/gmail/imap/imap-smtp
        //   https://support.google.com/mail/answer/7104828
        {u"Google"_qs,
         {u"gmail.com"_qs, u"googlemail.com"_qs},
         u"smtp.gmail.com"_qs,
         465,
         P::ImplicitTls,
         L::OAuth2Google,
         ProviderRow::UserName::WholeAddress,
         Hosting::Google},
        {u"Google"_qs,
         {u"gmail.com"_qs, u"googlemail.com"_qs},
         u"smtp.gmail.com"_qs,
         587,
         P::StartTls,
         L::OAuth2Google,
         ProviderRow::UserName::WholeAddress,
         Hosting::Google},
        // Outlook.com: smtp-mail.outlook.com, 587, STARTTLS, OAuth2/Modern Auth, the email address
        // as user name:
        //   https://support.microsoft.com/en-us/office/pop-imap-and-smtp-settings-8361e398-8af4-4e97-b147-6c6c4ac95353
        {u"Outlook.com"_qs,
         {u"outlook.com"_qs, u"hotmail.com"_qs, u"live.com"_qs, u"msn.com"_qs},
         u"smtp-mail.outlook.com"_qs,
         587,
         P::StartTls,
         L::OAuth2Microsoft},
        // Microsoft 365 mailboxes on any domain: smtp.office365.com, 587, STARTTLS:
        //   https://learn.microsoft.com/en-us/exchange/mail-flow-best-practices/how-to-set-up-a-multifunction-device-or-application-to-send-email-using-microsoft-365-or-office-365
        {u"Microsoft 365"_qs,
         {},
         u"smtp.office365.com"_qs,
         587,
         P::StartTls,
         L::OAuth2Microsoft,
         ProviderRow::UserName::WholeAddress,
         Hosting::Microsoft},
        // smtp.zoho.com, 465 with SSL or 587 with TLS, the entire email address to log in:
        //   https://www.zoho.com/mail/help/zoho-smtp.html
        {u"Zoho Mail"_qs, {u"zoho.com"_qs, u"zohomail.com"_qs}, u"smtp.zoho.com"_qs, 465, P::ImplicitTls},
        {u"Zoho Mail"_qs, {u"zoho.com"_qs, u"zohomail.com"_qs}, u"smtp.zoho.com"_qs, 587, P::StartTls},
        // smtp.fastmail.com, 465, SSL/TLS "but not STARTTLS", the address including the domain,
        // an app password:
        //   https://www.fastmail.com/help/technical/servernamesandports.html
        {u"Fastmail"_qs,
         {u"fastmail.com"_qs, u"fastmail.fm"_qs},
         u"smtp.fastmail.com"_qs,
         465,
         P::ImplicitTls},
        // smtp.mailbox.org, 465 with SSL/TLS, or 587 with STARTTLS; the main mail address:
        //   https://kb.mailbox.org/en/private/e-mail/e-mail-configuration
        {u"mailbox.org"_qs, {u"mailbox.org"_qs}, u"smtp.mailbox.org"_qs, 465, P::ImplicitTls},
        {u"mailbox.org"_qs, {u"mailbox.org"_qs}, u"smtp.mailbox.org"_qs, 587, P::StartTls},
    };
    return rows;
}

QList<ProviderRow> rowsFor(const QString& domain)
{
    const QString name = bareName(domain);
    QList<ProviderRow> found;
    for (const ProviderRow& row : all()) {
        if (row.domains.contains(name)) {
            found.append(row);
        }
    }
    return found;
}

Hosting hostingOf(const QString& mxExchange)
{
    const QString name = bareName(mxExchange);
    if (isUnder(name, u"google.com"_qs) || isUnder(name, u"googlemail.com"_qs)) {
        return Hosting::Google;
    }
    // Every Microsoft 365 domain's MX is <tenant>.mail.protection.outlook.com; the bare name
    // is no tenant's.
    if (name.endsWith(u".mail.protection.outlook.com"_qs)) {
        return Hosting::Microsoft;
    }
    return Hosting::None;
}

QList<ProviderRow> rowsHostedBy(Hosting hosting)
{
    QList<ProviderRow> found;
    if (hosting == Hosting::None) {
        return found;
    }
    for (const ProviderRow& row : all()) {
        if (row.hostedBy == hosting) {
            found.append(row);
        }
    }
    return found;
}

Candidate candidate(const ProviderRow& row, const QString& address, Origin origin, const QString& source)
{
    Candidate found;
    found.host = row.host;
    found.port = row.port;
    found.protection = row.protection;
    found.login = row.login;
    found.userName = row.userName == ProviderRow::UserName::WholeAddress
        ? address
        : address.left(address.lastIndexOf(u'@'));
    found.origin = origin;
    found.source = source;
    found.provider = row.provider;
    return found;
}

} // namespace ProviderTable

} // namespace discovery
