#include "discovery/Candidate.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace discovery {

QString usableHostName(const QString& name)
{
    QString host = name;
    if (host.endsWith(u'.')) {
        host.chop(1);
    }
    if (host.isEmpty() || host.size() > 253) {
        return QString();
    }
    for (const QChar c : host) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format) {
            return QString();
        }
    }
    const QByteArray ace = QUrl::toAce(host);
    if (ace.isEmpty() || ace.size() > 253) {
        return QString();
    }
    for (const QByteArray& label : ace.split('.')) {
        if (label.isEmpty() || label.size() > 63) {
            return QString();
        }
        for (const char c : label) {
            const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '-' || c == '_';
            if (!allowed) {
                return QString();
            }
        }
    }
    return QString::fromLatin1(ace).toLower();
}

namespace {

int protectionRank(Protection protection)
{
    switch (protection) {
    case Protection::ImplicitTls:
        return 0;
    case Protection::StartTls:
        return 1;
    case Protection::None:
        return 2;
    }
    return 2;
}

} // namespace

QList<Candidate> ranked(const QList<Candidate>& candidates)
{
    QList<Candidate> order = candidates;
    std::stable_sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) {
        if (a.isProviderRow() != b.isProviderRow()) {
            return a.isProviderRow();
        }
        return protectionRank(a.protection) < protectionRank(b.protection);
    });
    QList<Candidate> kept;
    QSet<QString> seen;
    for (const Candidate& candidate : order) {
        const QString key = candidate.host.toLower() + u':' + QString::number(candidate.port) + u':'
            + QString::number(protectionRank(candidate.protection));
        if (!seen.contains(key)) {
            seen.insert(key);
            kept.append(candidate);
        }
    }
    return kept;
}

} // namespace discovery
