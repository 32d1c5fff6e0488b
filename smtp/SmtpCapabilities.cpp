#include "smtp/SmtpCapabilities.h"

namespace {

// The words of a line, split at spaces; anything but printable ASCII makes a word nothing matches.
QStringList wordsOf(const std::string& line)
{
    return QString::fromLatin1(line.data(), qsizetype(line.size())).split(u' ', Qt::SkipEmptyParts);
}

void addMechanisms(QStringList& mechanisms, const QStringList& words)
{
    for (const QString& word : words) {
        const QString mechanism = word.toUpper();
        if (!mechanisms.contains(mechanism)) {
            mechanisms.append(mechanism);
        }
    }
}

} // namespace

SmtpCapabilities SmtpCapabilities::fromEhloLines(const std::vector<std::string>& lines)
{
    SmtpCapabilities capabilities;
    // The first line names the server and greets; the keywords follow.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        QStringList words = wordsOf(lines[i]);
        if (words.isEmpty()) {
            continue;
        }
        const QString keyword = words.takeFirst().toUpper();
        if (keyword == u"STARTTLS") {
            capabilities.startTls = true;
        } else if (keyword == u"8BITMIME") {
            capabilities.eightBitMime = true;
        } else if (keyword == u"SMTPUTF8") {
            capabilities.smtpUtf8 = true;
        } else if (keyword == u"ENHANCEDSTATUSCODES") {
            capabilities.enhancedStatusCodes = true;
        } else if (keyword == u"SIZE") {
            capabilities.size = true;
            // A limit that is no plain number is no limit the client can hold to.
            bool ok = false;
            const qint64 limit = words.isEmpty() ? 0 : words.first().toLongLong(&ok);
            capabilities.sizeLimit = ok && limit > 0 ? limit : 0;
        } else if (keyword == u"AUTH") {
            addMechanisms(capabilities.authMechanisms, words);
        } else if (keyword.startsWith(u"AUTH=")) {
            // The form some servers still send for clients that predate the standard.
            words.prepend(keyword.mid(5));
            words.removeAll(QString());
            addMechanisms(capabilities.authMechanisms, words);
        }
    }
    return capabilities;
}
