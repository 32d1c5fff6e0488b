// The submission services a domain names in its SRV records: _submissions._tcp (RFC 8314, implicit
// TLS) and _submission._tcp (RFC 6186, STARTTLS).
#pragma once

#include "discovery/Candidate.h"

#include <QList>
#include <QString>

namespace discovery {

struct SrvTarget
{
    quint16 priority = 0;
    quint16 weight = 0;
    quint16 port = 0;
    QString target;
};

namespace SrvRecords {

// The targets in the order to try them (RFC 2782): lowest priority first, and among equal
// priorities the heaviest weight first (the one a weighted choice picks most often), so the list
// reads the same every time. A target of "." says the service is decidedly not offered (RFC 2782,
// RFC 6186 3.1): the domain then offers nothing of it. A target that is no usable host name, or a
// port of 0, is left out.
QList<SrvTarget> usable(const QList<SrvTarget>& records);

// The service's targets as candidates for `address`.
QList<Candidate> candidates(const QList<SrvTarget>& records, Protection protection, const QString& address);

} // namespace SrvRecords

} // namespace discovery
