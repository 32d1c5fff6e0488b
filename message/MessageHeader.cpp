#include "message/MessageHeader.h"

#include "common/TextRules.h"
#include "message/EncodingRules.h"

#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>

namespace {

// UTF-8 bytes per RFC 2047 encoded word: 56 base64 characters, so "Subject:" and a word fit on a
// line of 76 and every word stays under the limit of 75.
constexpr qsizetype kEncodedWordBytes = 42;

// The caller refuses line breaks in the fields; should one get here all the same, it must not start
// a header line of its own.
QString withoutBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// UTF-8 octets of text; a header line must stay within EncodingRules::kMaxLineOctets of them.
qsizetype octets(QStringView text)
{
    return text.toUtf8().size();
}

// Where a run with no space to fold at may be broken all the same: after the last comma that
// leaves the line short enough (white space is free around the commas of an address list), or,
// failing that, as late as keeps the line within 998 octets. 0 where the line needs no break.
qsizetype forcedBreak(const QString& line, qsizetype minBreak)
{
    if (octets(line) <= EncodingRules::kMaxLineOctets) {
        return 0;
    }
    const qsizetype comma = line.lastIndexOf(u',', MessageHeader::kFoldColumn - 1);
    if (comma + 1 >= minBreak) {
        return comma + 1;
    }
    qsizetype at = minBreak;
    qsizetype used = octets(QStringView(line).left(at));
    while (at < line.size()) {
        const qsizetype next = line.at(at).isHighSurrogate() && at + 1 < line.size() ? at + 2 : at + 1;
        const qsizetype more = octets(QStringView(line).mid(at, next - at));
        if (used + more > EncodingRules::kMaxLineOctets) {
            break;
        }
        used += more;
        at = next;
    }
    return at;
}

// RFC 5322 3.2.2 folding: a CR LF goes before a space, so that no line passes kFoldColumn characters
// where a space allows it. A run too long for any line (2.1.1: 998 octets) is broken
// with a space of our own. Returns the lines.
QStringList fold(const QString& line)
{
    QStringList lines;
    QString rest = line;
    const qsizetype nameEnd = rest.indexOf(u':') + 1;
    qsizetype minBreak = nameEnd + 1; // never fold inside the name or before the first character
    while (rest.size() > MessageHeader::kFoldColumn) {
        qsizetype at = rest.lastIndexOf(u' ', MessageHeader::kFoldColumn);
        if (at < minBreak) {
            at = rest.indexOf(u' ', std::max(minBreak, MessageHeader::kFoldColumn));
        }
        if (at < minBreak || octets(QStringView(rest).left(at)) > EncodingRules::kMaxLineOctets) {
            at = forcedBreak(rest, minBreak);
            if (at <= 0 || at >= rest.size()) {
                break;
            }
            lines.append(rest.left(at));
            rest = u' ' + rest.mid(at);
            minBreak = 1;
            continue;
        }
        lines.append(rest.left(at));
        rest = rest.mid(at);
        minBreak = 1;
    }
    lines.append(rest);
    return lines;
}

bool fitsColumn(const QStringList& lines)
{
    for (const QString& l : lines) {
        if (l.size() > MessageHeader::kFoldColumn) {
            return false;
        }
    }
    return true;
}

// RFC 2047 encoded words for text, cut at character boundaries and joined by single spaces (which
// a reader drops between two encoded words, so a cut never shows).
QString encodedWords(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    QString out;
    qsizetype pos = 0;
    while (pos < utf8.size()) {
        qsizetype end = std::min(pos + kEncodedWordBytes, utf8.size());
        // Step back over continuation bytes so no character is split between two words.
        while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (pos > 0) {
            out += u' ';
        }
        out += u"=?UTF-8?B?"_qs + QString::fromLatin1(utf8.mid(pos, end - pos).toBase64()) + u"?="_qs;
        pos = end;
    }
    return out;
}

// One encoded word to a line.
QByteArray encodedSubject(const QString& subject)
{
    QByteArray words = encodedWords(subject).toLatin1();
    return "Subject:" + words.replace(' ', "\r\n ") + "\r\n";
}

QByteArray subjectLines(const QString& subject)
{
    // ASCII that folds under the limit goes as typed; anything else as encoded words. So does text
    // a reader would take for an encoded word ("=?"), which would otherwise arrive decoded.
    if (EncodingRules::isAscii(subject) && !subject.contains(u"=?"_qs)) {
        const QStringList lines = fold(u"Subject:"_qs + subject);
        if (fitsColumn(lines)) {
            return lines.join(u"\r\n"_qs).toUtf8() + "\r\n";
        }
    }
    return encodedSubject(subject);
}

// A word of a display name that must travel encoded: beyond ASCII, and not part of an address
// (an address cannot be an encoded word; one beyond ASCII stays as typed).
bool needsEncodedWord(QStringView word)
{
    return !EncodingRules::isAscii(word) && !word.contains(u'<') && !word.contains(u'>')
        && !word.contains(u'@');
}

// The words of an address value, split at spaces; a quoted string is one word, spaces and all.
QStringList addressWords(const QString& value)
{
    QStringList words;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (quoted && c == u'\\') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u' ' && !quoted) {
            words.append(value.mid(start, i - start));
            start = i + 1;
        }
    }
    words.append(value.mid(start));
    return words;
}

bool isQuotedString(QStringView word)
{
    return word.size() >= 2 && word.startsWith(u'"') && word.endsWith(u'"');
}

// What a quoted string says: without its quotes, each backslash pair as the character it escapes.
QString unquoted(QStringView word)
{
    QString text;
    for (qsizetype i = 1; i + 1 < word.size(); ++i) {
        if (word.at(i) == u'\\' && i + 2 < word.size()) {
            ++i;
        }
        text += word.at(i);
    }
    return text;
}

// The value of From, To or Cc: names beyond ASCII as encoded words (RFC 2047 5(3)), everything else as
// typed. Neighbouring such words are encoded together, so the space between them survives. An
// encoded word cannot stand inside quotes, so a quoted name beyond ASCII is encoded without them,
// commas and all: the encoding keeps them from splitting the list.
QString addressValue(const QString& value)
{
    if (EncodingRules::isAscii(value)) {
        return value;
    }
    QStringList out;
    QStringList run;
    for (const QString& word : addressWords(value)) {
        if (isQuotedString(word) && !EncodingRules::isAscii(word)) {
            run.append(unquoted(word));
            continue;
        }
        if (needsEncodedWord(word)) {
            run.append(word);
            continue;
        }
        if (!run.isEmpty()) {
            out.append(encodedWords(run.join(u' ')));
            run.clear();
        }
        out.append(word);
    }
    if (!run.isEmpty()) {
        out.append(encodedWords(run.join(u' ')));
    }
    return out.join(u' ');
}

// The Message-ID's right part: the sender's domain where it is a plain host name, else localhost.
QString messageIdDomain(const QString& from)
{
    const QString domain = TextRules::domainOf(TextRules::envelopeAddress(from));
    if (domain.isEmpty() || domain.size() > 253) {
        return u"localhost"_qs;
    }
    for (const QChar c : domain) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-') {
            return u"localhost"_qs;
        }
    }
    return domain;
}

QByteArray foldedLine(const QString& line)
{
    return fold(line).join(u"\r\n"_qs).toUtf8() + "\r\n";
}

} // namespace

MessageHeader::MessageHeader(const QString& from, const QString& to, const QString& subject,
                             const QDateTime& date, const QString& idToken, const QString& cc)
    : m_from(from)
    , m_to(to)
    , m_cc(cc)
    , m_subject(subject)
    , m_date(date.isValid() ? date : QDateTime::currentDateTime())
    , m_idToken(idToken)
{
}

QByteArray MessageHeader::block(bool quotedPrintable) const
{
    QByteArray header = addressBlock();
    header += "Content-Type: text/plain; charset=UTF-8\r\n";
    header += quotedPrintable ? "Content-Transfer-Encoding: quoted-printable\r\n"
                              : "Content-Transfer-Encoding: 7bit\r\n";
    header += "\r\n";
    return header;
}

QByteArray MessageHeader::multipartBlock(const QByteArray& contentType) const
{
    return addressBlock() + contentType + "\r\n";
}

QString MessageHeader::encodedWords(const QString& text)
{
    return ::encodedWords(text);
}

// Every field up to and including MIME-Version.
QByteArray MessageHeader::addressBlock() const
{
    const QString from = withoutBreaks(m_from);
    QByteArray header = "Date: " + formatDate(m_date) + "\r\n";
    header += foldedLine(u"From: "_qs + addressValue(from));
    if (!m_to.isEmpty()) {
        header += foldedLine(u"To: "_qs + addressValue(withoutBreaks(m_to)));
    } else if (m_cc.isEmpty()) {
        // Only blind copies: an empty group keeps a To field without naming anyone.
        header += "To: undisclosed-recipients:;\r\n";
    }
    if (!m_cc.isEmpty()) {
        header += foldedLine(u"Cc: "_qs + addressValue(withoutBreaks(m_cc)));
    }
    header += subjectLines(withoutBreaks(m_subject));
    header += foldedLine(u"Message-ID: <"_qs + m_idToken + u'@' + messageIdDomain(from) + u'>');
    header += "MIME-Version: 1.0\r\n";
    return header;
}

QByteArray MessageHeader::formatDate(const QDateTime& date)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = date.date();
    const QTime t = date.time();
    const int offset = date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()).rightJustified(2, '0')
        + ' ' + months[d.month() - 1] + ' ' + QByteArray::number(d.year()).rightJustified(4, '0') + ' '
        + QByteArray::number(t.hour()).rightJustified(2, '0') + ':'
        + QByteArray::number(t.minute()).rightJustified(2, '0') + ':'
        + QByteArray::number(t.second()).rightJustified(2, '0') + ' ' + (offset < 0 ? '-' : '+')
        + QByteArray::number(absOffset / 60).rightJustified(2, '0')
        + QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QString MessageHeader::newIdToken()
{
    QString token;
    for (int i = 0; i < 2; ++i) {
        token += QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
    }
    return token;
}
