#include "discovery/SrvRecords.h"

#include <algorithm>

namespace discovery::SrvRecords {

namespace {

// Qt hands the root name on as "" (the resolver expands it so), a zone file writes it ".".
bool isRoot(const QString& target)
{
    return target.isEmpty() || target == u"."_qs;
}

} // namespace

QList<SrvTarget> usable(const QList<SrvTarget>& records)
{
    QList<SrvTarget> kept;
    for (const SrvTarget& record : records) {
        if (isRoot(record.target)) {
            return {};
        }
        const QString host = usableHostName(record.target);
        if (host.isEmpty() || record.port == 0) {
            continue;
        }
        kept.append({record.priority, record.weight, record.port, host});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const SrvTarget& a, const SrvTarget& b) {
        if (a.priority != b.priority) {
            return a.priority < b.priority;
        }
        return a.weight > b.weight;
    });
    return kept;
}

QList<Candidate> candidates(const QList<SrvTarget>& records, Protection protection, const QString& address)
{
    QList<Candidate> found;
    for (const SrvTarget& record : usable(records)) {
        Candidate candidate;
        candidate.host = record.target;
        candidate.port = record.port;
        candidate.protection = protection;
        // The records say nothing of the login: the whole address with a password is what
        // submission servers commonly take, and the person may change it.
        candidate.login = Login::Password;
        candidate.userName = address;
        candidate.origin = Origin::Srv;
        candidate.source = u"SRV record"_qs;
        found.append(candidate);
    }
    return found;
}

} // namespace discovery::SrvRecords
