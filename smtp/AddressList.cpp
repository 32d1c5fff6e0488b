#include "smtp/AddressList.h"

#include "message/EncodingRules.h"

#include <QUrl>

#include <algorithm>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimmedBlanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isBlank(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin).toString();
}

// For each character of text whether it lies outside every RFC 5322 quoted string (where a
// backslash escapes the next character), so that nothing a quote holds is taken for structure.
// A quote left open holds the rest of the text; `open` says whether one was.
QList<bool> outsideQuotes(QStringView text, bool* open)
{
    QList<bool> outside(text.size(), false);
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted && c == u'\\') {
            ++i; // the escaped character is quoted too
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted) {
            outside[i] = true;
        }
    }
    *open = quoted;
    return outside;
}

// The entries of a field, split at commas and semicolons outside quotes, each trimmed.
QStringList splitEntries(const QString& field)
{
    // A quote left open holds the rest of the field, which then makes one entry that is refused.
    bool open = false;
    const QList<bool> outside = outsideQuotes(field, &open);
    QStringList entries;
    qsizetype start = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (outside.at(i) && (c == u',' || c == u';')) {
            entries.append(trimmedBlanks(QStringView(field).mid(start, i - start)));
            start = i + 1;
        }
    }
    entries.append(trimmedBlanks(QStringView(field).mid(start)));
    return entries;
}

// Where the address of an entry starts and ends: inside "<" and ">" outside quotes, or the whole
// entry. False where a quote or "<" is left open, or something follows the ">".
bool findAddress(const QString& entry, qsizetype* begin, qsizetype* end)
{
    bool quoteOpen = false;
    const QList<bool> outside = outsideQuotes(entry, &quoteOpen);
    if (quoteOpen) {
        return false;
    }
    qsizetype open = -1;
    qsizetype close = -1;
    for (qsizetype i = 0; i < entry.size() && close < 0; ++i) {
        const QChar c = entry.at(i);
        if (!outside.at(i)) {
            continue;
        }
        if (c == u'<' && open < 0) {
            open = i;
        } else if (c == u'>' && open >= 0) {
            close = i;
        }
    }
    if (open >= 0 && close < 0) {
        return false;
    }
    if (open < 0) {
        *begin = 0;
        *end = entry.size();
        return true;
    }
    if (!trimmedBlanks(QStringView(entry).mid(close + 1)).isEmpty()) {
        return false;
    }
    *begin = open + 1;
    *end = close;
    return true;
}

// C0 and C1 controls, DEL and the Unicode line and paragraph separators: none belongs in a command
// or a header, and each could end or forge one on a server that reads it as a line break.
bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

bool hasControl(QStringView text, bool tabAllowed)
{
    for (const QChar c : text) {
        if (isControl(c) && !(tabAllowed && c == u'\t')) {
            return true;
        }
    }
    return false;
}

// Unicode format characters (category Cf: bidirectional controls, zero-width characters, U+FEFF,
// the soft hyphen, tags) show nothing or reorder what follows them: an address holding one reads as
// another address than the one it is, and a server may take it as it is.
bool hasFormatCharacter(QStringView text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.cbegin(), codePoints.cend(),
                       [](uint c) { return QChar::category(char32_t(c)) == QChar::Other_Format; });
}

// RFC 5322 3.2.3 atext, widened by RFC 6531 to every character beyond ASCII.
bool isAtext(QChar c)
{
    if (c.unicode() > 0x7F) {
        return true;
    }
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
        || QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

// RFC 5321 4.1.2 Dot-string: atoms joined by single dots.
bool isDotString(QStringView local)
{
    if (local.isEmpty() || local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."_qs)) {
        return false;
    }
    for (const QChar c : local) {
        if (c != u'.' && !isAtext(c)) {
            return false;
        }
    }
    return true;
}

// RFC 5321 4.1.2 Quoted-string: printable ASCII (and, by RFC 6531, anything beyond ASCII) between
// quotes, a quote or backslash only after a backslash.
bool isQuotedString(QStringView local)
{
    if (local.size() < 2 || !local.startsWith(u'"') || !local.endsWith(u'"')) {
        return false;
    }
    for (qsizetype i = 1; i < local.size() - 1; ++i) {
        const QChar c = local.at(i);
        if (c == u'\\') {
            ++i;
            if (i >= local.size() - 1 || local.at(i).unicode() < 0x20 || local.at(i).unicode() > 0x7E) {
                return false;
            }
        } else if (c == u'"') {
            return false;
        }
    }
    return true;
}

// RFC 5321 4.1.2: a local part, "@" and a domain. Blanks and angle brackets belong only inside a
// quoted local part; anything else would change the command the address goes into.
bool isAddress(const QString& address)
{
    if (hasControl(address, false) || hasFormatCharacter(address)) {
        return false;
    }
    bool quoteOpen = false;
    const QList<bool> outside = outsideQuotes(address, &quoteOpen);
    if (quoteOpen) {
        return false;
    }
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address.at(i);
        if (outside.at(i) && (isBlank(c) || c == u'<' || c == u'>')) {
            return false;
        }
    }
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at >= address.size() - 1 || address.mid(at).contains(u'"')) {
        return false;
    }
    const QStringView local = QStringView(address).left(at);
    return isDotString(local) || isQuotedString(local);
}

// The address with its domain as the A-label; empty where the domain is no name.
QString withAceDomain(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    const QString domain = address.mid(at + 1);
    if (EncodingRules::isAscii(domain)) {
        return address;
    }
    // QUrl::toAce answers nothing for what cannot be a name.
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty()) {
        return QString();
    }
    return address.left(at + 1) + QString::fromLatin1(ace);
}

} // namespace

AddressList AddressList::parse(const QString& field, Role role)
{
    AddressList list;
    const QStringList entries = splitEntries(field);
    qsizetype first = 0;
    qsizetype last = entries.size() - 1;
    while (first <= last && entries.at(first).isEmpty()) {
        ++first;
    }
    while (last >= first && entries.at(last).isEmpty()) {
        --last;
    }
    if (first > last) {
        list.fail(Problem::NotAnAddress, trimmedBlanks(field));
        return list;
    }
    for (qsizetype i = first; i <= last; ++i) {
        if (entries.at(i).isEmpty()) {
            list.fail(Problem::EmptyEntry, entries.at(i - 1));
            return list;
        }
        if (!list.addEntry(entries.at(i), role)) {
            list.fail(Problem::NotAnAddress, entries.at(i));
            return list;
        }
    }
    return list;
}

AddressList AddressList::parseOptional(const QString& field, Role role)
{
    return trimmedBlanks(field).isEmpty() ? AddressList() : parse(field, role);
}

bool AddressList::addEntry(const QString& typed, Role role)
{
    // The name goes into the header as typed: a tab may stand there, no other control.
    if (hasControl(typed, true)) {
        return false;
    }
    qsizetype begin = 0;
    qsizetype end = 0;
    if (!findAddress(typed, &begin, &end)) {
        return false;
    }
    const QString address = typed.mid(begin, end - begin);
    if (role == Role::Recipients && address.compare(u"postmaster"_qs, Qt::CaseInsensitive) == 0) {
        m_entries.append({typed, address});
        return true;
    }
    if (!isAddress(address)) {
        return false;
    }
    const QString sent = withAceDomain(address);
    if (sent.isEmpty()) {
        return false;
    }
    m_entries.append({typed.left(begin) + sent + typed.mid(end), sent});
    return true;
}

void AddressList::fail(Problem problem, const QString& entry)
{
    m_problem = problem;
    m_faultyEntry = entry;
    m_entries.clear();
}

QStringList AddressList::addresses() const
{
    QStringList addresses;
    for (const Entry& entry : m_entries) {
        addresses.append(entry.address);
    }
    return addresses;
}

QString AddressList::headerValue() const
{
    QStringList texts;
    for (const Entry& entry : m_entries) {
        texts.append(entry.text);
    }
    return texts.join(u", "_qs);
}

QString AddressList::internationalAddress() const
{
    for (const Entry& entry : m_entries) {
        if (!EncodingRules::isAscii(QStringView(entry.address).left(entry.address.lastIndexOf(u'@')))) {
            return entry.address;
        }
    }
    return QString();
}
