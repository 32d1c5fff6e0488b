// The outgoing servers of an autoconfig file (config-v1.1.xml): each <outgoingServer type="smtp">
// with its hostname, port, socketType (SSL, STARTTLS or plain), username and authentication. The
// user-name placeholders %EMAILADDRESS%, %EMAILLOCALPART% and %EMAILDOMAIN% are filled in from the
// address. Nothing comes from a file that is not well-formed XML or larger than kMaxBytes; an entry
// whose host is no usable host name (control characters, spaces) or whose port or socket type is
// unknown is left out.
#pragma once

#include "discovery/Candidate.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace discovery::AutoconfigFile {

inline constexpr qsizetype kMaxBytes = 1024 * 1024;

QList<Candidate> candidates(const QByteArray& xml, const QString& address, const QString& source);

} // namespace discovery::AutoconfigFile
