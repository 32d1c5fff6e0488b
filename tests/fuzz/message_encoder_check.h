// Encodes one arbitrary message with MessageEncoder and checks the bytes that would follow DATA:
// every line ends in CR LF, none is longer than 1000 octets with its line end, no line but the end
// marker is a lone ".", the header block holds only the encoder's own fields (a line break in a
// field cannot start a header of its own), and the body decodes back to the message text. The same
// message from a source that tells its encoding beforehand (as the compose window's does) must give
// the same bytes. Shared by the libFuzzer target and the replay of its saved inputs.
//
// Input layout: byte 0 is a control byte, bytes 1-3 the byte lengths of the sender, recipient and
// subject that follow, and the rest is the message. Control bit 0 reads the texts as UTF-16 (lone
// surrogates included) instead of UTF-8; bits 1-4 repeat the message up to 2^15 times and bits 5-6
// the header fields up to 64 times, so long lines and slice boundaries are within a fuzzer's reach.
// Bit 7 makes the recipient a copy: it goes into Cc, and To stays empty.
//
// The same input also goes out with files: the message's bytes, cut at each 0x00 into at most four
// files named by the subject's pieces between "/" (names, types and contents all come from the
// fuzzer). The text part must then be exactly the single-part body, every file must decode back to
// its bytes from base64 lines of at most 76 characters, and the size measured beforehand must be the
// size on the wire.
#pragma once

#include "common/TextRules.h"
#include "message/AttachmentParts.h"
#include "message/MessageEncoder.h"
#include "message/StringMessageSource.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fuzzcheck {

constexpr qsizetype kMaxWireLine = 998; // octets before the CR LF
constexpr qsizetype kMaxQuotedPrintableLine = 76;
constexpr qsizetype kMaxMessageChars = 300000;

struct EncoderInput
{
    QString from;
    QString to;
    QString subject;
    QString message;
    QString cc;
};

inline QString decodeText(const char* data, qsizetype size, bool utf16)
{
    if (!utf16) {
        return QString::fromUtf8(data, size);
    }
    QString text;
    for (qsizetype i = 0; i + 1 < size; i += 2) {
        text += QChar(static_cast<char16_t>(static_cast<std::uint8_t>(data[i])
                                            | static_cast<std::uint8_t>(data[i + 1]) << 8));
    }
    return text;
}

inline QString repeated(const QString& text, int times, qsizetype cap)
{
    QString out;
    for (int i = 0; i < times && out.size() + text.size() <= cap; ++i) {
        out += text;
    }
    return out.isEmpty() ? text.left(cap) : out;
}

inline EncoderInput encoderInput(const std::uint8_t* data, std::size_t size)
{
    EncoderInput in;
    if (size == 0) {
        return in;
    }
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::uint8_t control = data[0];
    const bool utf16 = control & 0x01;
    const int messageTimes = 1 << ((control >> 1) & 0x0F);
    const int fieldTimes = 1 << (2 * ((control >> 5) & 0x03));
    qsizetype pos = std::min<qsizetype>(4, static_cast<qsizetype>(size));
    QString* fields[] = {&in.from, &in.to, &in.subject};
    for (int i = 0; i < 3; ++i) {
        const qsizetype length = 1 + i < static_cast<qsizetype>(size) ? data[1 + i] : 0;
        const qsizetype take = std::min(length, static_cast<qsizetype>(size) - pos);
        *fields[i] = repeated(decodeText(bytes + pos, take, utf16), fieldTimes, 1 << 20);
        pos += take;
    }
    in.message = repeated(decodeText(bytes + pos, static_cast<qsizetype>(size) - pos, utf16),
                          messageTimes, kMaxMessageChars);
    if (control & 0x80) {
        in.cc = std::exchange(in.to, QString());
    }
    return in;
}

// The message as the reader should get it back: every CR LF, lone CR and lone LF one line break,
// and a last line that lacks one gets one.
inline QByteArray expectedBody(const QString& message)
{
    QString text = message;
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u'\n';
    }
    text.replace(u"\n"_qs, u"\r\n"_qs);
    return text.toUtf8();
}

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // the encoder writes upper-case digits only
}

// Decodes quoted-printable body lines and checks that they are the canonical form a reader can
// trust: short lines, no trailing blanks, "=" only before two hex digits or as a soft break.
inline std::string decodeQuotedPrintable(const QByteArrayList& lines, QByteArray& out)
{
    for (const QByteArray& line : lines) {
        if (line.size() > kMaxQuotedPrintableLine) {
            return "a quoted-printable line of " + std::to_string(line.size()) + " characters";
        }
        const bool soft = line.endsWith('=');
        const qsizetype end = soft ? line.size() - 1 : line.size();
        // A blank may stand before a soft break's "=", but not at the end of a hard line.
        if (!soft && end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) {
            return "a quoted-printable line ends in a blank, which readers drop";
        }
        for (qsizetype i = 0; i < end; ++i) {
            const auto c = static_cast<std::uint8_t>(line[i]);
            if (c == '=') {
                const int hi = i + 2 < end ? hexValue(line[i + 1]) : -1;
                const int lo = i + 2 < end ? hexValue(line[i + 2]) : -1;
                if (hi < 0 || lo < 0) {
                    return "a stray \"=\" in a quoted-printable line";
                }
                out += static_cast<char>(hi << 4 | lo);
                i += 2;
            } else if ((c >= 33 && c <= 126) || c == ' ' || c == '\t') {
                out += static_cast<char>(c);
            } else {
                return "an unencoded octet " + std::to_string(c) + " in a quoted-printable line";
            }
        }
        if (!soft) {
            out += "\r\n";
        }
    }
    return {};
}

// The fields the header must hold, each once: To and Cc where they have text, and To (as the empty
// group) where neither has.
inline std::string checkHeader(const QByteArrayList& lines, const EncoderInput& in)
{
    const bool cc = !TextRules::trimmed(in.cc).isEmpty();
    const bool to = !TextRules::trimmed(in.to).isEmpty() || !cc;
    QByteArrayList names = {"date", "from", "subject", "message-id", "mime-version", "content-type",
                            "content-transfer-encoding"};
    if (to) {
        names += "to";
    }
    if (cc) {
        names += "cc";
    }
    QByteArrayList seen;
    for (const QByteArray& line : lines) {
        if (line.startsWith(' ') || line.startsWith('\t')) {
            if (seen.isEmpty()) {
                return "the header block begins with a continuation line";
            }
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).toLower();
        if (colon <= 0 || !names.contains(name)) {
            return "a header line the encoder does not write: \"" + line.left(60).toStdString() + "\"";
        }
        if (seen.contains(name)) {
            return "the header field " + name.toStdString() + " appears twice";
        }
        seen += name;
    }
    if (seen.size() != names.size()) {
        return "the header block lacks a field";
    }
    return {};
}

// Splits the DATA bytes into lines, checking their ends and lengths. The end marker is removed.
inline std::string wireLines(const QByteArray& wire, QByteArrayList& lines)
{
    if (!wire.endsWith("\r\n.\r\n")) {
        return "the data does not end with CR LF \".\" CR LF";
    }
    const QByteArray content = wire.left(wire.size() - 3);
    qsizetype start = 0;
    while (start < content.size()) {
        const qsizetype lf = content.indexOf('\n', start);
        const qsizetype cr = content.indexOf('\r', start);
        if (lf < 0 || cr < 0 || cr + 1 != lf) {
            return "a bare CR or LF in the line at octet " + std::to_string(start);
        }
        const QByteArray line = content.mid(start, cr - start);
        if (line.size() > kMaxWireLine) {
            return "a line of " + std::to_string(line.size() + 2) + " octets with its CR LF";
        }
        if (line == ".") {
            return "a lone \".\" line before the end marker";
        }
        lines += line;
        start = lf + 1;
    }
    return {};
}

inline std::string checkEncodedMessage(const EncoderInput& in, const QByteArray& wire)
{
    QByteArrayList lines;
    std::string failure = wireLines(wire, lines);
    if (!failure.empty()) {
        return failure;
    }
    const qsizetype blank = lines.indexOf(QByteArray());
    if (blank < 0) {
        return "no blank line ends the header block";
    }
    failure = checkHeader(lines.mid(0, blank), in);
    if (!failure.empty()) {
        return failure;
    }
    QByteArrayList body = lines.mid(blank + 1);
    for (QByteArray& line : body) {
        if (line.startsWith('.')) {
            line.remove(0, 1); // undo the doubling of a leading dot
        }
    }
    QByteArray decoded;
    if (lines.mid(0, blank).contains("Content-Transfer-Encoding: quoted-printable")) {
        failure = decodeQuotedPrintable(body, decoded);
        if (!failure.empty()) {
            return failure;
        }
    } else {
        for (const QByteArray& line : body) {
            for (const char c : line) {
                if (static_cast<std::uint8_t>(c) >= 0x80) {
                    return "an 8-bit octet in a 7bit body";
                }
            }
            decoded += line + "\r\n";
        }
    }
    if (decoded != expectedBody(in.message)) {
        return "the body does not decode to the message (" + std::to_string(decoded.size())
            + " octets, expected " + std::to_string(expectedBody(in.message).size()) + ")";
    }
    return {};
}

// A source that knows whether its text fits 7bit before it is read.
class VouchingSource : public StringMessageSource
{
public:
    explicit VouchingSource(const QString& text)
        : StringMessageSource(text)
        , m_sevenBit(MessageEncoder::fitsSevenBit(text))
    {
    }
    std::optional<bool> fitsSevenBit() const override { return m_sevenBit; }

private:
    bool m_sevenBit;
};

inline QByteArray encode(const EncoderInput& in, bool vouched)
{
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600));
    std::unique_ptr<MessageSource> source;
    if (vouched) {
        source = std::make_unique<VouchingSource>(in.message);
    } else {
        source = std::make_unique<StringMessageSource>(in.message);
    }
    MessageEncoder encoder(TextRules::trimmed(in.from), TextRules::trimmed(in.to),
                           TextRules::trimmed(in.subject), std::move(source), date,
                           u"0123456789abcdef0123456789abcdef"_qs, TextRules::trimmed(in.cc));
    while (!encoder.scanNext()) {
    }
    QByteArray wire = encoder.header();
    while (!encoder.atEnd()) {
        const QByteArray slice = encoder.nextSlice();
        if (slice.isEmpty() && !encoder.atEnd()) {
            break; // an encoder that stops short fails the end-marker check
        }
        wire += slice;
    }
    return wire;
}

// The files of an input: contents cut from the raw message bytes, names from the subject.
inline std::vector<std::pair<QString, QByteArray>> inputFiles(const std::uint8_t* data, std::size_t size,
                                                                const EncoderInput& in)
{
    std::vector<std::pair<QString, QByteArray>> files;
    const qsizetype skip = std::min<qsizetype>(qsizetype(size), 4 + (size > 1 ? data[1] : 0)
                                                                    + (size > 2 ? data[2] : 0) + (size > 3 ? data[3] : 0));
    const QByteArrayList contents = QByteArray(reinterpret_cast<const char*>(data) + skip, qsizetype(size) - skip).split('\0');
    const QStringList names = in.subject.split(u'/');
    for (qsizetype i = 0; i < std::min<qsizetype>(contents.size(), 4); ++i) {
        QString name = i < names.size() ? names[i] : QString();
        // A file name holds no "/" or NUL and is not "." or ".."; an empty one gets a name.
        name.remove(QChar(0));
        if (name.isEmpty() || name == u"."_qs || name == u".."_qs || name.toUtf8().size() > 200) {
            name = u"file"_qs + QString::number(i);
        }
        files.emplace_back(name, contents[i]);
    }
    return files;
}

inline std::string checkWithFiles(const std::uint8_t* data, std::size_t size, const EncoderInput& in,
                                  const QByteArray& single)
{
    static const QByteArray boundary = "=_fuzzfuzzfuzzfuzzfuzzfuzz";
    QTemporaryDir dir;
    AttachmentList list;
    const auto files = inputFiles(data, size, in);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const QString folder = dir.filePath(QString::number(i));
        QDir().mkpath(folder);
        QFile file(folder + u'/' + files[i].first);
        if (!file.open(QIODevice::WriteOnly)) {
            return {}; // a name the file system will not take is no fault of the encoder
        }
        file.write(files[i].second);
        file.close();
        const std::optional<Attachment> attachment = Attachment::fromFile(file.fileName());
        if (!attachment) {
            return "a file just written cannot be attached";
        }
        list.append(*attachment);
    }
    const QDateTime date(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600));
    StringMessageSource measured(in.message);
    const qint64 expectedSize = MessageEncoder::measure(TextRules::trimmed(in.from), TextRules::trimmed(in.to),
                                                        TextRules::trimmed(in.subject), measured,
                                                        TextRules::trimmed(in.cc), list, boundary);
    MessageEncoder encoder(TextRules::trimmed(in.from), TextRules::trimmed(in.to), TextRules::trimmed(in.subject),
                           std::make_unique<StringMessageSource>(in.message), date,
                           u"0123456789abcdef0123456789abcdef"_qs, TextRules::trimmed(in.cc));
    encoder.attach(list, boundary);
    while (!encoder.scanNext()) {
    }
    QByteArray wire = encoder.header();
    while (!encoder.atEnd()) {
        wire += encoder.nextSlice();
    }
    if (wire.size() != expectedSize) {
        return "the measured size is not the size on the wire";
    }
    QByteArrayList lines;
    std::string failure = wireLines(wire, lines);
    if (!failure.empty()) {
        return failure;
    }
    // The header and text as they go alone, with the multipart lines in place of the text's two.
    const qsizetype singleBody = single.indexOf("\r\n\r\n") + 4;
    const QByteArray textBody = single.mid(singleBody, single.size() - singleBody - 3);
    const QByteArray delimiter = "\r\n--" + boundary;
    const QByteArray textStart = AttachmentParts::textPartHeader(boundary, encoder.isQuotedPrintable());
    const qsizetype at = wire.indexOf("\r\n\r\n") + 4;
    if (!wire.mid(at).startsWith(textStart + textBody + delimiter + "\r\n")) {
        return "the text part is not the message as it goes alone";
    }
    qsizetype pos = at + textStart.size() + textBody.size();
    for (const Attachment& file : list) {
        const QByteArray head = delimiter + "\r\n" + AttachmentParts::partHeader(file);
        if (wire.mid(pos, head.size()) != head) {
            return "a part header is not where it belongs";
        }
        pos += head.size();
        const qsizetype end = wire.indexOf(delimiter, pos);
        const QByteArrayList base64 = wire.mid(pos, end - pos).split('\n');
        for (const QByteArray& line : base64) {
            if (line.size() > 77) {
                return "a base64 line longer than 76 characters";
            }
        }
        QFile original(file.path);
        original.open(QIODevice::ReadOnly);
        if (QByteArray::fromBase64(wire.mid(pos, end - pos)) != original.readAll()) {
            return "a file does not decode back to its bytes";
        }
        pos = end;
    }
    if (wire.mid(pos) != delimiter + "--\r\n.\r\n") {
        return "the closing delimiter is not the end of the message";
    }
    return {};
}

inline std::string checkMessageEncoder(const std::uint8_t* data, std::size_t size)
{
    const EncoderInput in = encoderInput(data, size);
    const QByteArray wire = encode(in, false);
    const std::string failure = checkEncodedMessage(in, wire);
    if (!failure.empty()) {
        return failure;
    }
    if (encode(in, true) != wire) {
        return "a source that tells its encoding gives other bytes";
    }
    return checkWithFiles(data, size, in, wire);
}

} // namespace fuzzcheck
