// Small text rules the dialogue and the message encoder share.
#pragma once

#include <QString>

namespace TextRules {

// Leading and trailing spaces (U+0020 only) removed; tabs, line breaks and other blanks stay.
QString trimmed(const QString& strText);

// The bare address of a field as typed: the part inside "<" and ">" where the text has them,
// otherwise the whole text.
QString envelopeAddress(const QString& strField);

// The domain after the last "@" of the address; empty when there is none.
QString domainOf(const QString& strAddress);

bool hasLineBreak(const QString& strText);

// C0 controls but TAB, DEL and C1 controls: what a header line must not carry as it is typed.
bool hasControlCharacter(const QString& strText);

} // namespace TextRules
