#include "common/TextRules.h"

#include <algorithm>

namespace TextRules {

QString trimmed(const QString& strText)
{
    qsizetype begin = 0;
    qsizetype end = strText.size();
    while (begin < end && strText.at(begin) == u' ') {
        ++begin;
    }
    while (end > begin && strText.at(end - 1) == u' ') {
        --end;
    }
    return strText.mid(begin, end - begin);
}

QString envelopeAddress(const QString& strField)
{
    const qsizetype open = strField.indexOf(u'<');
    if (open >= 0) {
        const qsizetype close = strField.indexOf(u'>', open + 1);
        if (close >= 0) {
            return strField.mid(open + 1, close - open - 1);
        }
    }
    return strField;
}

QString domainOf(const QString& strAddress)
{
    const qsizetype at = strAddress.lastIndexOf(u'@');
    return at >= 0 ? strAddress.mid(at + 1) : QString();
}

bool hasLineBreak(const QString& strText)
{
    return strText.contains(u'\r') || strText.contains(u'\n');
}

bool hasControlCharacter(const QString& strText)
{
    return std::any_of(strText.cbegin(), strText.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t') || (u >= 0x7F && u <= 0x9F);
    });
}

} // namespace TextRules
