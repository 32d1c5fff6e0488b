// What the message's header half and body half both go by: which text is plain ASCII, and how long
// a line on the wire may be.
#pragma once

#include <QStringView>

namespace EncodingRules {

// RFC 5322 2.1.1: at most 998 octets on a line, its CR LF not counted.
constexpr qsizetype kMaxLineOctets = 998;

// A plain OR over the text is the quickest test: any character past ASCII sets a high bit.
inline bool isAscii(QStringView text)
{
    char16_t any = 0;
    for (const QChar c : text) {
        any |= c.unicode();
    }
    return any < 0x80;
}

} // namespace EncodingRules
