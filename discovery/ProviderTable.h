// The submission settings of the largest mail providers, built in so the commonest addresses need
// no network at all, each row with the provider's own page that gives them. A provider that serves
// mail for other people's domains (Google Workspace, Microsoft 365) is recognised from the domain's
// MX records: hostingOf() names it and rowsHostedBy() gives its rows.
#pragma once

#include "discovery/Candidate.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace discovery {

enum class Hosting {
    None,
    Google,
    Microsoft,
};

struct ProviderRow
{
    enum class UserName {
        WholeAddress,
        LocalPart,
    };

    QString provider;
    // The mail domains whose addresses this row serves, matched whole.
    QStringList domains;
    QString host;
    quint16 port = 0;
    Protection protection = Protection::ImplicitTls;
    Login login = Login::Password;
    UserName userName = UserName::WholeAddress;
    // Which hosting provider's domains this row also serves, found through their MX records.
    Hosting hostedBy = Hosting::None;
};

namespace ProviderTable {

const QList<ProviderRow>& all();

// The rows of the provider whose domain this is, without regard to case or a final dot; a
// sub-domain or a look-alike gives none.
QList<ProviderRow> rowsFor(const QString& domain);

// The hosting provider an MX record's exchange belongs to: a name under google.com or
// googlemail.com, or under mail.protection.outlook.com.
Hosting hostingOf(const QString& mxExchange);
QList<ProviderRow> rowsHostedBy(Hosting hosting);

// A row as a candidate for `address`, its user name filled in.
Candidate candidate(const ProviderRow& row, const QString& address, Origin origin, const QString& source);

} // namespace ProviderTable

} // namespace discovery
