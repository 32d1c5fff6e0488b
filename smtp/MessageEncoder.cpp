#include "smtp/MessageEncoder.h"

#include "smtp/StringMessageSource.h"
#include "smtp/TextRules.h"

#include <QRandomGenerator>
#include <QTimeZone>

namespace {

// Input characters looked at per step; a line longer than this is encoded in several steps.
constexpr qsizetype kChunkChars = 16 * 1024;
// UTF-8 bytes per RFC 2047 encoded word: 56 base64 characters, so "Subject:" and a word fit on a
// line of 76 and every word stays under the limit of 75.
constexpr qsizetype kEncodedWordBytes = 42;

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// lineLength carries the length of the open line from one part of the text to the next. When kept
// is given and the part fits, its characters are appended to kept, one byte each.
bool partFitsSevenBit(QStringView text, qsizetype& lineLength, QByteArray* kept = nullptr)
{
    // Any character past ASCII decides it; a plain OR over the part is the quickest test for that.
    char16_t any = 0;
    for (const QChar c : text) {
        any |= c.unicode();
    }
    if (any >= 0x80) {
        return false;
    }
    qsizetype lineStart = -lineLength; // where the open line started, relative to this part
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isBreak(text[i])) {
            if (i - lineStart > MessageEncoder::kMaxLineOctets) {
                return false;
            }
            lineStart = i + 1;
        }
    }
    if (n - lineStart > MessageEncoder::kMaxLineOctets) {
        return false;
    }
    lineLength = n - lineStart;
    if (kept != nullptr) {
        const qsizetype at = kept->size();
        kept->resize(at + n);
        char* out = kept->data() + at;
        const char16_t* in = text.utf16();
        for (qsizetype i = 0; i < n; ++i) {
            out[i] = static_cast<char>(in[i]); // ASCII, as tested above
        }
    }
    return true;
}

// The caller refuses line breaks in the fields; should one get here all the same, it must not start
// a header line of its own.
QString withoutBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

// UTF-8 octets of text; header lines must stay within MessageEncoder::kMaxLineOctets.
qsizetype octets(QStringView text)
{
    return text.toUtf8().size();
}

// Where a run with no space to fold at may be broken all the same: after the last comma that
// leaves the line short enough (white space is free around the commas of an address list), or,
// failing that, as late as keeps the line within 998 octets. 0 where the line needs no break.
qsizetype forcedBreak(const QString& line, qsizetype minBreak)
{
    if (octets(line) <= MessageEncoder::kMaxLineOctets) {
        return 0;
    }
    const qsizetype comma = line.lastIndexOf(u',', MessageEncoder::kFoldColumn - 1);
    if (comma + 1 >= minBreak) {
        return comma + 1;
    }
    qsizetype at = minBreak;
    qsizetype used = octets(QStringView(line).left(at));
    while (at < line.size()) {
        const qsizetype next = line.at(at).isHighSurrogate() && at + 1 < line.size() ? at + 2 : at + 1;
        const qsizetype more = octets(QStringView(line).mid(at, next - at));
        if (used + more > MessageEncoder::kMaxLineOctets) {
            break;
        }
        used += more;
        at = next;
    }
    return at;
}

// RFC 5322 3.2.2 folding: a CR LF goes before a space, so that no line passes kFoldColumn
// characters where a space allows it. A run too long for any line (2.1.1: 998 octets) is broken
// with a space of our own. Returns the lines.
QStringList fold(const QString& line)
{
    QStringList lines;
    QString rest = line;
    const qsizetype nameEnd = rest.indexOf(u':') + 1;
    qsizetype minBreak = nameEnd + 1; // never fold inside the name or before the first character
    while (rest.size() > MessageEncoder::kFoldColumn) {
        qsizetype at = rest.lastIndexOf(u' ', MessageEncoder::kFoldColumn);
        if (at < minBreak) {
            at = rest.indexOf(u' ', std::max(minBreak, MessageEncoder::kFoldColumn));
        }
        if (at < minBreak || octets(QStringView(rest).left(at)) > MessageEncoder::kMaxLineOctets) {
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
        if (l.size() > MessageEncoder::kFoldColumn) {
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
    if (isAscii(subject) && !subject.contains(u"=?"_qs)) {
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
    return !isAscii(word.toString()) && !word.contains(u'<') && !word.contains(u'>') && !word.contains(u'@');
}

// The value of From or To: names beyond ASCII as encoded words (RFC 2047 5(3)), everything else as
// typed. Neighbouring such words are encoded together, so the space between them survives.
QString addressValue(const QString& value)
{
    if (isAscii(value)) {
        return value;
    }
    const QStringList words = value.split(u' ');
    QStringList out;
    QStringList run;
    for (const QString& word : words) {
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

MessageEncoder::MessageEncoder(const QString& strFrom, const QString& strTo,
                               const QString& strSubject, const QString& strMessage,
                               const QDateTime& date, const QString& idToken)
    : MessageEncoder(strFrom, strTo, strSubject, std::make_unique<StringMessageSource>(strMessage),
                     date, idToken)
{
    while (!scanNext()) {
    }
}

MessageEncoder::MessageEncoder(const QString& strFrom, const QString& strTo,
                               const QString& strSubject, std::unique_ptr<MessageSource> message,
                               const QDateTime& date, const QString& idToken)
    : m_from(strFrom)
    , m_to(strTo)
    , m_subject(strSubject)
    , m_date(date.isValid() ? date : QDateTime::currentDateTime())
    , m_idToken(idToken)
    , m_message(std::move(message))
{
    if (const std::optional<bool> sevenBit = m_message->fitsSevenBit()) {
        m_vouched = true;
        m_quotedPrintable = !*sevenBit;
        m_scanned = true;
        buildHeader();
    }
}

MessageEncoder::~MessageEncoder() = default;

bool MessageEncoder::scanNext()
{
    if (m_scanned) {
        return true;
    }
    const QString part = m_message->read(kScanChars);
    if (part.isEmpty()) {
        // All 7bit: the body goes out of the copy the scan kept, so the message is read once.
        m_scanned = true;
        m_message.reset();
    } else if (!partFitsSevenBit(part, m_scanLineLength, &m_kept)) {
        // One line that does not fit decides it; the rest need not be looked at. The body is
        // read again from the start, to be encoded as it comes.
        m_quotedPrintable = true;
        m_scanned = true;
        m_kept = QByteArray();
        m_message->rewind();
    }
    if (m_scanned) {
        buildHeader();
    }
    return m_scanned;
}

void MessageEncoder::buildHeader()
{
    const QString from = withoutBreaks(m_from);
    m_header = "Date: " + formatDate(m_date) + "\r\n";
    m_header += foldedLine(u"From: "_qs + addressValue(from));
    m_header += foldedLine(u"To: "_qs + addressValue(withoutBreaks(m_to)));
    m_header += subjectLines(withoutBreaks(m_subject));
    m_header += foldedLine(u"Message-ID: <"_qs + m_idToken + u'@' + messageIdDomain(from) + u'>');
    m_header += "MIME-Version: 1.0\r\n";
    m_header += "Content-Type: text/plain; charset=UTF-8\r\n";
    m_header += m_quotedPrintable ? "Content-Transfer-Encoding: quoted-printable\r\n"
                                  : "Content-Transfer-Encoding: 7bit\r\n";
    m_header += "\r\n";
}

QByteArray MessageEncoder::header() const
{
    return m_header;
}

QByteArray MessageEncoder::nextSlice()
{
    QByteArray out;
    if (m_done || !m_scanned) {
        return out;
    }
    // Room for a slice and the worst case of one more chunk as quoted-printable, so the slice is
    // never copied as it grows.
    out.reserve(kSliceBytes + 9 * kChunkChars + 8);
    if (!m_quotedPrintable) {
        if (m_vouched) {
            encodeSevenBit(out);
        } else {
            encodeKept(out);
        }
        return out;
    }
    while (out.size() < kSliceBytes) {
        const QString part = m_message->read(kChunkChars);
        if (part.isEmpty()) {
            finishBody(out);
            break;
        }
        encodeText(out, part);
    }
    return out;
}

// The 7bit body out of the kept copy, a slice's worth of it a call.
void MessageEncoder::encodeKept(QByteArray& out)
{
    const qsizetype take = std::min(m_kept.size() - m_keptPos, kSliceBytes);
    appendSevenBit(out, m_kept.constData() + m_keptPos, take);
    m_keptPos += take;
    if (m_keptPos >= m_kept.size()) {
        finishSevenBit(out);
        m_kept = QByteArray();
    }
}

// The 7bit body read straight from a source that vouched for it.
void MessageEncoder::encodeSevenBit(QByteArray& out)
{
    while (out.size() < kSliceBytes) {
        const QString part = m_message->read(kChunkChars);
        if (part.isEmpty()) {
            finishSevenBit(out);
            m_message.reset();
            return;
        }
        appendSevenBit(out, part.utf16(), part.size());
    }
}

// One part of a 7bit text, as UTF-16 or as the kept bytes: every line ended by CR LF, a leading dot
// doubled, one byte a character.
template <typename Char>
void MessageEncoder::appendSevenBit(QByteArray& out, const Char* in, qsizetype n)
{
    qsizetype pos = 0;
    if (m_afterCr && n > 0) {
        // CR LF is one break, even split between two parts.
        if (in[0] == '\n') {
            pos = 1;
        }
        m_afterCr = false;
    }
    while (pos < n) {
        qsizetype brk = pos;
        while (brk < n && in[brk] != '\r' && in[brk] != '\n') {
            ++brk;
        }
        if (brk > pos) {
            if (!m_lineOpen && in[pos] == '.') {
                out += '.'; // RFC 5321 4.5.2: a leading dot is doubled
            }
            const qsizetype at = out.size();
            out.resize(at + (brk - pos));
            char* const bytes = out.data() + at;
            for (qsizetype i = pos; i < brk; ++i) {
                bytes[i - pos] = static_cast<char>(in[i]); // ASCII, as the scan or the source found
            }
            m_lineOpen = true;
        }
        if (brk == n) {
            break;
        }
        out += "\r\n";
        m_lineOpen = false;
        pos = pastBreak(in, n, brk);
    }
}

void MessageEncoder::finishSevenBit(QByteArray& out)
{
    // A last line without a line break of its own; the end marker's CR LF ends it.
    if (m_lineOpen) {
        out += "\r\n";
        m_lineOpen = false;
    }
    out += ".\r\n";
    m_done = true;
}

// Where the text goes on after the line break at brk. CR LF is one break, even split between two
// parts (m_afterCr then drops the next part's leading LF); a lone CR or LF is a break of its own.
template <typename Char>
qsizetype MessageEncoder::pastBreak(const Char* text, qsizetype n, qsizetype brk)
{
    if (text[brk] == '\r') {
        if (brk + 1 == n) {
            m_afterCr = true;
        } else if (text[brk + 1] == '\n') {
            ++brk;
        }
    }
    return brk + 1;
}

// Encodes every line the text ends. Where the text stops inside a line, its last character (two
// for a surrogate pair) is held back: only what comes next tells whether the line ends there, and
// quoted-printable writes a line's last space differently.
void MessageEncoder::encodeText(QByteArray& out, QStringView text)
{
    qsizetype pos = 0;
    const qsizetype n = text.size();
    if (m_afterCr && n > 0) {
        // CR LF is one break, even split between two parts.
        if (text.front() == u'\n') {
            pos = 1;
        }
        m_afterCr = false;
    }
    while (pos < n) {
        qsizetype brk = pos;
        while (brk < n && !isBreak(text[brk])) {
            ++brk;
        }
        if (brk == n) {
            break;
        }
        const QStringView rest = text.mid(pos, brk - pos);
        if (m_carry.isEmpty()) {
            emitPiece(out, rest, true);
        } else {
            m_carry.append(rest);
            emitPiece(out, m_carry, true);
            m_carry.clear();
        }
        m_lineOpen = false;
        pos = pastBreak(text.utf16(), n, brk);
    }
    if (pos == n) {
        return;
    }
    // A line the text does not end.
    QString open = std::move(m_carry);
    open.append(text.mid(pos));
    qsizetype keep = 1;
    if (open.size() >= 2 && open.back().isLowSurrogate() && open.at(open.size() - 2).isHighSurrogate()) {
        keep = 2;
    }
    if (open.size() > keep) {
        emitPiece(out, QStringView(open).first(open.size() - keep), false);
        m_lineOpen = true;
    }
    m_carry = open.right(keep);
}

void MessageEncoder::finishBody(QByteArray& out)
{
    // A last line without a line break of its own; the end marker's CR LF ends it.
    if (!m_carry.isEmpty() || m_lineOpen) {
        emitPiece(out, m_carry, true);
    }
    m_carry.clear();
    m_lineOpen = false;
    out += ".\r\n";
    m_done = true;
}

void MessageEncoder::emitPiece(QByteArray& out, QStringView piece, bool endsLine)
{
    emitQuotedPrintable(out, piece, endsLine);
    if (endsLine) {
        out += "\r\n";
        m_atLineStart = true;
        m_column = 0;
    }
}

void MessageEncoder::emitQuotedPrintable(QByteArray& out, QStringView piece, bool endsLine)
{
    // RFC 2045 6.7: printable ASCII but "=" as is, spaces and tabs as is except at the end of a
    // line, everything else as =XX; lines of at most 76 characters with soft breaks.
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = piece.toUtf8();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool last = endsLine && i == bytes.size() - 1;
        const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
        if (literal) {
            const char token[1] = {static_cast<char>(c)};
            emitToken(out, token, 1);
        } else {
            const char token[3] = {'=', hex[c >> 4], hex[c & 0x0F]};
            emitToken(out, token, 3);
        }
    }
}

void MessageEncoder::emitToken(QByteArray& out, const char* token, qsizetype size)
{
    if (m_column + size > 75) {
        out += "=\r\n";
        m_column = 0;
        m_atLineStart = true;
    }
    if (m_atLineStart && token[0] == '.') {
        out += '.';
    }
    out.append(token, size);
    m_column += size;
    m_atLineStart = false;
}

QByteArray MessageEncoder::formatDate(const QDateTime& date)
{
    static const char* const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = date.date();
    const QTime t = date.time();
    const int offset = date.offsetFromUtc() / 60;
    const int absOffset = offset < 0 ? -offset : offset;
    return QByteArray(days[d.dayOfWeek() - 1]) + ", "
        + QByteArray::number(d.day()).rightJustified(2, '0') + ' ' + months[d.month() - 1] + ' '
        + QByteArray::number(d.year()).rightJustified(4, '0') + ' '
        + QByteArray::number(t.hour()).rightJustified(2, '0') + ':'
        + QByteArray::number(t.minute()).rightJustified(2, '0') + ':'
        + QByteArray::number(t.second()).rightJustified(2, '0') + ' ' + (offset < 0 ? '-' : '+')
        + QByteArray::number(absOffset / 60).rightJustified(2, '0')
        + QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QString MessageEncoder::newIdToken()
{
    QString token;
    for (int i = 0; i < 2; ++i) {
        token += QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, u'0');
    }
    return token;
}

bool MessageEncoder::fitsSevenBit(const QString& strMessage)
{
    qsizetype lineLength = 0;
    return partFitsSevenBit(strMessage, lineLength);
}
