// The message read from a source in parts: however the parts fall (inside a CR LF, inside a
// surrogate pair, before a line's last blank), and whether or not the source tells the encoding
// before the first read, the header and the body are the bytes of the message encoded whole.
#include "message/MessageEncoder.h"
#include "message/StringMessageSource.h"

#include <QRandomGenerator>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

const QDateTime kDate(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600));
const QString kToken = u"0123456789abcdef0123456789abcdef"_qs;

// Gives parts of a fixed size whatever the encoder asks for, and counts what it gives.
class FixedPartSource : public MessageSource
{
public:
    FixedPartSource(const QString& text, qsizetype partChars, qsizetype* given)
        : m_source(text)
        , m_partChars(partChars)
        , m_given(given)
    {
    }

    QString read(qsizetype) override
    {
        const QString part = m_source.read(m_partChars);
        *m_given += part.size();
        return part;
    }
    void rewind() override { m_source.rewind(); }

private:
    StringMessageSource m_source;
    qsizetype m_partChars;
    qsizetype* m_given;
};

// A source that knows whether its text fits 7bit, as the compose window's does.
class VouchingSource : public FixedPartSource
{
public:
    VouchingSource(const QString& text, qsizetype partChars, qsizetype* given)
        : FixedPartSource(text, partChars, given)
        , m_sevenBit(MessageEncoder::fitsSevenBit(text))
    {
    }

    std::optional<bool> fitsSevenBit() const override { return m_sevenBit; }

private:
    bool m_sevenBit;
};

struct Encoded
{
    QByteArray header;
    QByteArray body;
};

// The header and every slice of an encoder that has its header.
Encoded drain(MessageEncoder& encoder)
{
    Encoded out{encoder.header(), {}};
    while (!encoder.atEnd()) {
        out.body += encoder.nextSlice();
    }
    return out;
}

Encoded encodeWhole(const QString& text)
{
    MessageEncoder encoder(u"a@example.org"_qs, u"b@example.net"_qs, u"Hi"_qs, text, kDate, kToken);
    return drain(encoder);
}

Encoded encodeInParts(const QString& text, qsizetype partChars, qsizetype* given)
{
    MessageEncoder encoder(u"a@example.org"_qs, u"b@example.net"_qs, u"Hi"_qs,
                           std::make_unique<FixedPartSource>(text, partChars, given), kDate, kToken);
    EXPECT_TRUE(encoder.header().isEmpty()); // nothing is known before the scan
    EXPECT_TRUE(encoder.nextSlice().isEmpty());
    while (!encoder.scanNext()) {
    }
    return drain(encoder);
}

// With the encoding known, the header is there before anything is read and the text is read once.
Encoded encodeVouched(const QString& text, qsizetype partChars, qsizetype* given)
{
    MessageEncoder encoder(u"a@example.org"_qs, u"b@example.net"_qs, u"Hi"_qs,
                           std::make_unique<VouchingSource>(text, partChars, given), kDate, kToken);
    EXPECT_TRUE(encoder.isScanned());
    EXPECT_EQ(*given, 0);
    Encoded out = drain(encoder);
    EXPECT_EQ(*given, text.size());
    return out;
}

QString randomText(quint32 seed, bool ascii)
{
    const QString asciiPieces[] = {u"."_qs, u"\r\n"_qs, u"\r"_qs, u"\n"_qs, u" "_qs,
                                   u"\t"_qs, u"="_qs, u"ab"_qs, u"\r\n."_qs, u"x \r\n"_qs};
    const QString otherPieces[] = {u"\u00E9"_qs, u"\U0001F600"_qs, u"\u00A0"_qs};
    QRandomGenerator random(seed);
    QString text;
    while (text.size() < 6000) {
        if (!ascii && random.bounded(8) == 0) {
            text += otherPieces[random.bounded(int(std::size(otherPieces)))];
        } else if (random.bounded(200) == 0) {
            text += QString(random.bounded(1200), u'w'); // past 998 now and then
        } else {
            text += asciiPieces[random.bounded(int(std::size(asciiPieces)))];
        }
    }
    return text;
}

TEST(MessageInParts, AnyPartSizeGivesTheBytesOfTheWholeMessage)
{
    const QString texts[] = {
        QString(),
        u"a"_qs,
        u"\r"_qs,
        u"a\r\n"_qs,
        u"a \r\nb\t"_qs,                   // quoted-printable blanks at line ends
        u".\r\n.x\r\n\U0001F600 "_qs,       // dots, a pair, a last blank
        u".lead\r\n..\r\n.\rx.\n."_qs,        // dots at the starts of 7bit lines
        u"\u00E9 "_qs + QString(80, u' ') + u"\r\n"_qs, // soft breaks among blanks
        QString(998, u'a') + u"\r\n"_qs + QString(998, u'b'),
        QString(998, u'a') + u"\r"_qs + QString(999, u'b'),
        randomText(1, true),
        randomText(2, false),
        randomText(3, false),
    };
    for (const QString& text : texts) {
        const Encoded whole = encodeWhole(text);
        for (const qsizetype partChars : {1, 2, 3, 7, 100, 1 << 20}) {
            qsizetype given = 0;
            const Encoded parts = encodeInParts(text, partChars, &given);
            const std::string where = "text of " + std::to_string(text.size()) + " characters in parts of "
                + std::to_string(partChars);
            EXPECT_EQ(parts.header.toStdString(), whole.header.toStdString()) << where;
            EXPECT_EQ(parts.body.toStdString(), whole.body.toStdString()) << where;
            given = 0;
            const Encoded vouched = encodeVouched(text, partChars, &given);
            EXPECT_EQ(vouched.header.toStdString(), whole.header.toStdString()) << "vouched, " << where;
            EXPECT_EQ(vouched.body.toStdString(), whole.body.toStdString()) << "vouched, " << where;
        }
    }
}

TEST(MessageInParts, ScanTakesBoundedStepsAndStopsAtTheFirstMisfit)
{
    // All ASCII: the scan reads everything, a bounded part per step, and the body comes out of
    // what it read.
    const QString ascii = u"line of text\r\n"_qs.repeated(100000);
    qsizetype given = 0;
    MessageEncoder encoder(u"a@b"_qs, u"c@d"_qs, u"s"_qs,
                           std::make_unique<FixedPartSource>(ascii, MessageEncoder::kScanChars, &given),
                           kDate, kToken);
    int steps = 1;
    while (!encoder.scanNext()) {
        ++steps;
        EXPECT_EQ(given, std::min(ascii.size(), (steps - 1) * MessageEncoder::kScanChars));
    }
    EXPECT_GE(steps, ascii.size() / MessageEncoder::kScanChars);
    EXPECT_EQ(given, ascii.size());
    EXPECT_FALSE(encoder.isQuotedPrintable());
    QByteArray body;
    while (!encoder.atEnd()) {
        body += encoder.nextSlice();
    }
    EXPECT_EQ(given, ascii.size());
    EXPECT_TRUE(body == ascii.toLatin1() + ".\r\n");

    // A character outside ASCII in the first part decides it at once.
    given = 0;
    MessageEncoder early(u"a@b"_qs, u"c@d"_qs, u"s"_qs,
                         std::make_unique<FixedPartSource>(u"\u00E9"_qs + ascii, 1000, &given), kDate, kToken);
    EXPECT_TRUE(early.scanNext());
    EXPECT_TRUE(early.isQuotedPrintable());
    EXPECT_EQ(given, 1000);
    EXPECT_TRUE(early.header().contains("Content-Transfer-Encoding: quoted-printable\r\n"));
    // The body reads the message again from its start.
    EXPECT_TRUE(early.nextSlice().startsWith("=C3=A9line of text\r\n"));
}

} // namespace
