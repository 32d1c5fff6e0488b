#include "message/MessageEncoder.h"

#include "message/AttachmentParts.h"
#include "message/EncodingRules.h"
#include "message/StringMessageSource.h"

#include <QTimeZone>

#include <algorithm>

// The limits the class shows are the ones its two halves work to.
static_assert(MessageEncoder::kMaxLineOctets == EncodingRules::kMaxLineOctets);
static_assert(MessageEncoder::kFoldColumn == MessageHeader::kFoldColumn);

namespace {

// Input characters looked at per step; a line longer than this is encoded in several steps.
constexpr qsizetype kChunkChars = 16 * 1024;

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// lineLength carries the length of the open line from one part of the text to the next. When kept
// is given and the part fits, its characters are appended to kept, one byte each.
bool partFitsSevenBit(QStringView text, qsizetype& lineLength, QByteArray* kept = nullptr)
{
    // Any character past ASCII decides it.
    if (!EncodingRules::isAscii(text)) {
        return false;
    }
    qsizetype lineStart = -lineLength; // where the open line started, relative to this part
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (isBreak(text[i])) {
            if (i - lineStart > EncodingRules::kMaxLineOctets) {
                return false;
            }
            lineStart = i + 1;
        }
    }
    if (n - lineStart > EncodingRules::kMaxLineOctets) {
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

} // namespace

MessageEncoder::MessageEncoder(const QString& strFrom, const QString& strTo, const QString& strSubject,
                               const QString& strMessage, const QDateTime& date, const QString& idToken,
                               const QString& strCc)
    : MessageEncoder(strFrom, strTo, strSubject, std::make_unique<StringMessageSource>(strMessage), date,
                     idToken, strCc)
{
    while (!scanNext()) {
    }
}

MessageEncoder::MessageEncoder(const QString& strFrom, const QString& strTo, const QString& strSubject,
                               std::unique_ptr<MessageSource> message, const QDateTime& date,
                               const QString& idToken, const QString& strCc)
    : m_headerFields(strFrom, strTo, strSubject, date, idToken, strCc)
    , m_message(std::move(message))
{
    if (const std::optional<bool> sevenBit = m_message->fitsSevenBit()) {
        m_vouched = true;
        m_quotedPrintable = !*sevenBit;
        m_scanned = true;
        makeHeader();
    }
}

MessageEncoder::~MessageEncoder() = default;

void MessageEncoder::attach(AttachmentList files, QByteArray boundary)
{
    if (files.isEmpty()) {
        return;
    }
    m_boundary = std::move(boundary);
    m_parts = std::make_unique<AttachmentParts>(std::move(files), m_boundary);
    if (m_scanned) {
        makeHeader();
    }
}

void MessageEncoder::makeHeader()
{
    if (!m_parts) {
        m_header = m_headerFields.block(m_quotedPrintable);
        return;
    }
    // The text part's own lines close the header, so the body that follows is the text as ever.
    m_header = m_headerFields.multipartBlock(AttachmentParts::contentType(m_boundary))
        + AttachmentParts::textPartHeader(m_boundary, m_quotedPrintable);
}

namespace {

// A source the caller keeps: measure() reads it through and hands it back rewound.
class BorrowedSource : public MessageSource
{
public:
    explicit BorrowedSource(MessageSource& source)
        : m_source(source)
    {
    }
    QString read(qsizetype maxChars) override { return m_source.read(maxChars); }
    void rewind() override { m_source.rewind(); }
    std::optional<bool> fitsSevenBit() const override { return m_source.fitsSevenBit(); }

private:
    MessageSource& m_source;
};

} // namespace

qint64 MessageEncoder::measure(const QString& strFrom, const QString& strTo, const QString& strSubject,
                               MessageSource& message, const QString& strCc, const AttachmentList& files,
                               const QByteArray& boundary)
{
    message.rewind();
    // Any valid date gives a Date line of the same length, and any token a Message-ID.
    MessageEncoder encoder(strFrom, strTo, strSubject, std::make_unique<BorrowedSource>(message),
                           QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()), QString(32, u'0'), strCc);
    encoder.m_measuring = true;
    encoder.attach(files, boundary);
    while (!encoder.scanNext()) {
    }
    qint64 size = encoder.header().size();
    while (!encoder.atEnd()) {
        size += encoder.nextSlice().size();
    }
    message.rewind();
    if (encoder.m_parts) {
        size += encoder.m_parts->encodedSize() + 3; // and the end marker
    }
    return size;
}

QString MessageEncoder::failedFile() const
{
    return m_parts ? m_parts->failedFile() : QString();
}

// The text has ended: the end marker, or the files.
void MessageEncoder::endText(QByteArray& out)
{
    if (!m_parts) {
        out += ".\r\n";
        m_done = true;
        return;
    }
    m_textDone = true;
    if (m_measuring) {
        m_done = true;
    }
}

void MessageEncoder::encodeParts(QByteArray& out)
{
    if (!m_parts->next(out, kSliceBytes)) {
        // Nothing of what was read goes out: the send ends here, before any end marker.
        out.clear();
        m_done = true;
        return;
    }
    if (m_parts->atEnd()) {
        out += ".\r\n";
        m_done = true;
    }
}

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
        makeHeader();
    }
    return m_scanned;
}

std::optional<double> MessageEncoder::shareEncoded() const
{
    if (m_done) {
        return 1.0;
    }
    // With files the text is usually the small part: the bytes out against the measured size.
    if (m_parts && m_expectedSize > 0) {
        return std::min(1.0, double(m_emitted) / double(m_expectedSize));
    }
    if (!m_scanned) {
        return 0.0;
    }
    // A 7bit body the scan kept goes out of that copy; any other is read from its source as it goes.
    if (!m_quotedPrintable && !m_vouched) {
        return m_kept.isEmpty() ? 1.0 : double(m_keptPos) / double(m_kept.size());
    }
    return m_message ? m_message->shareRead() : std::optional<double>(1.0);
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
    if (m_textDone) {
        encodeParts(out);
        m_emitted += out.size();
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
        m_emitted += out.size();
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
    m_emitted += out.size();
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
    endText(out);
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
    endText(out);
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
    return MessageHeader::formatDate(date);
}

QString MessageEncoder::newIdToken()
{
    return MessageHeader::newIdToken();
}

bool MessageEncoder::fitsSevenBit(const QString& strMessage)
{
    qsizetype lineLength = 0;
    return partFitsSevenBit(strMessage, lineLength);
}
