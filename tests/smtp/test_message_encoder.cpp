// What goes out after DATA: the exact bytes for the cases that matter on the wire, and a round trip
// through an independent decoder for everything, sliced or not.
#include "common/TextRules.h"
#include "message/MessageEncoder.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

const QDateTime kDate(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600));
const QString kToken = u"0123456789abcdef0123456789abcdef"_qs;

MessageEncoder encoderFor(const QString& message, const QString& subject = u"Hi"_qs,
                          const QString& from = u"alice@example.org"_qs)
{
    return MessageEncoder(from, u"bob@example.net"_qs, subject, message, kDate, kToken);
}

QByteArray bodyOf(MessageEncoder& encoder)
{
    QByteArray body;
    while (!encoder.atEnd()) {
        body += encoder.nextSlice();
    }
    return body;
}

// Undoes the transport (dot doubling, end marker) and quoted-printable, as a receiver would.
QByteArray decodeBody(const QByteArray& wire, bool quotedPrintable)
{
    EXPECT_TRUE(wire.endsWith(".\r\n"));
    QByteArray out;
    const QList<QByteArray> lines = wire.chopped(3).split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the last piece is the empty one after the final LF
        QByteArray line = lines[i];
        EXPECT_TRUE(line.endsWith('\r')) << "bare LF in line " << i;
        line.chop(1);
        EXPECT_FALSE(line.contains('\r')) << "bare CR in line " << i;
        if (line.startsWith('.')) {
            line.remove(0, 1);
        }
        if (!quotedPrintable) {
            out += line + "\r\n";
            continue;
        }
        EXPECT_LE(line.size(), 76) << "line " << i;
        const bool soft = line.endsWith('=');
        if (soft) {
            line.chop(1);
        }
        for (qsizetype j = 0; j < line.size(); ++j) {
            if (line[j] == '=') {
                out += char(line.mid(j + 1, 2).toInt(nullptr, 16));
                j += 2;
            } else {
                out += line[j];
            }
        }
        if (!soft) {
            out += "\r\n";
        }
    }
    return out;
}

// What a message should arrive as: every kind of line break a CR LF, the last line ended.
QByteArray expectedContent(QString text)
{
    text.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n').replace(u"\n"_qs, u"\r\n"_qs);
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u"\r\n"_qs;
    }
    return text.toUtf8();
}

struct BodyCase
{
    const char* name;
    QString message;
    QByteArray body;
    bool quotedPrintable;
};

class Body : public ::testing::TestWithParam<BodyCase>
{
};

void PrintTo(const BodyCase& c, std::ostream* out)
{
    *out << c.name;
}

TEST_P(Body, ExactBytesAndRoundTrip)
{
    const BodyCase& c = GetParam();
    MessageEncoder encoder = encoderFor(c.message);
    EXPECT_EQ(encoder.isQuotedPrintable(), c.quotedPrintable);
    const QByteArray body = bodyOf(encoder);
    EXPECT_EQ(body.toStdString(), c.body.toStdString());
    EXPECT_EQ(decodeBody(body, c.quotedPrintable).toStdString(), expectedContent(c.message).toStdString());
}

const QString k998 = QString(998, u'a');
const QString k999 = QString(999, u'a');
QByteArray softWrapped(qsizetype count)
{
    QByteArray out;
    for (; count > 75; count -= 75) {
        out += QByteArray(75, 'a') + "=\r\n";
    }
    return out + QByteArray(count, 'a') + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Body,
    ::testing::Values(
        BodyCase{"plain", u"Hi Bob"_qs, "Hi Bob\r\n.\r\n", false},
        BodyCase{"lone dot", u"."_qs, "..\r\n.\r\n", false},
        BodyCase{"dot line cannot end the data early", u"a\r\n.\r\nMAIL FROM:<eve@x>"_qs,
                 "a\r\n..\r\nMAIL FROM:<eve@x>\r\n.\r\n", false},
        BodyCase{"leading dot", u".hidden\r\nx"_qs, "..hidden\r\nx\r\n.\r\n", false},
        BodyCase{"ends in CR LF", u"a\r\nb\r\n"_qs, "a\r\nb\r\n.\r\n", false},
        BodyCase{"only line breaks", u"\r\n\r\n"_qs, "\r\n\r\n.\r\n", false},
        BodyCase{"lone CR and LF", u"a\rb\nc\r\r\nd"_qs, "a\r\nb\r\nc\r\n\r\nd\r\n.\r\n", false},
        BodyCase{"empty", QString(), ".\r\n", false},
        BodyCase{"header-like first line", u"Note: see below\r\nx"_qs, "Note: see below\r\nx\r\n.\r\n", false},
        BodyCase{"line of 998 octets", k998, k998.toLatin1() + "\r\n.\r\n", false},
        BodyCase{"line of 999 octets", k999, softWrapped(999) + ".\r\n", true},
        BodyCase{"UTF-8", u"Gr\u00FC\u00DFe \U0001F600"_qs, "Gr=C3=BC=C3=9Fe =F0=9F=98=80\r\n.\r\n", true},
        BodyCase{"no-break space and trailing blanks", u"a\u00A0b \r\nc\t"_qs,
                 "a=C2=A0b=20\r\nc=09\r\n.\r\n", true},
        BodyCase{"equals sign", u"\u00E9 = y"_qs, "=C3=A9 =3D y\r\n.\r\n", true},
        BodyCase{"dot after a soft break", u"\u00E9"_qs + QString(69, u'a') + u".x"_qs,
                 "=C3=A9" + QByteArray(69, 'a') + "=\r\n..x\r\n.\r\n", true}),
    [](const ::testing::TestParamInfo<BodyCase>& info) {
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(MessageEncoder, HeaderBlock)
{
    const MessageEncoder encoder(u"Alice <alice@example.org>"_qs, u"bob@example.net"_qs, u"Hi"_qs,
                                 u"Note: see below"_qs, kDate, kToken);
    EXPECT_EQ(encoder.header().toStdString(),
              "Date: Tue, 05 Mar 2024 14:03:07 +0100\r\n"
              "From: Alice <alice@example.org>\r\n"
              "To: bob@example.net\r\n"
              "Subject:Hi\r\n"
              "Message-ID: <0123456789abcdef0123456789abcdef@example.org>\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: text/plain; charset=UTF-8\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "\r\n");
    EXPECT_EQ(MessageEncoder(u"alice"_qs, u"b"_qs, u"s"_qs, u"m"_qs, kDate, kToken).header().count("@localhost>"), 1);
}

TEST(MessageEncoder, DateIsEnglishWithNumericOffset)
{
    EXPECT_EQ(MessageEncoder::formatDate(kDate), "Tue, 05 Mar 2024 14:03:07 +0100");
    EXPECT_EQ(MessageEncoder::formatDate(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), QTimeZone(-5 * 3600 - 1800))),
              "Fri, 31 Dec 1999 23:59:59 -0530");
    EXPECT_EQ(MessageEncoder::formatDate(QDateTime(QDate(2024, 1, 7), QTime(0, 0), QTimeZone::utc())),
              "Sun, 07 Jan 2024 00:00:00 +0000");
}

TEST(MessageEncoder, IdTokensAre32HexDigitsAndDiffer)
{
    const QString a = MessageEncoder::newIdToken();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{32}$"_qs).match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, MessageEncoder::newIdToken());
}

// The Subject lines of a header, unfolded back into what a reader shows.
QString subjectOf(const QByteArray& header)
{
    const qsizetype begin = header.indexOf("\r\nSubject:") + 10;
    const qsizetype end = header.indexOf("\r\nMessage-ID:");
    const QByteArray folded = header.mid(begin, end - begin);
    for (const QByteArray& line : folded.split('\n')) {
        EXPECT_LE(line.size() - (line.endsWith('\r') ? 1 : 0) + (line.startsWith(' ') ? 0 : 8), 78);
    }
    const QList<QByteArray> lines = folded.split('\n');
    if (!folded.startsWith("=?UTF-8?B?")) {
        return QString::fromUtf8(QByteArray(folded).replace("\r\n", ""));
    }
    QByteArray utf8;
    for (QByteArray line : lines) {
        line = line.trimmed();
        EXPECT_TRUE(line.startsWith("=?UTF-8?B?") && line.endsWith("?=")) << line.toStdString();
        EXPECT_LE(line.size(), 75);
        utf8 += QByteArray::fromBase64(line.mid(10, line.size() - 12));
    }
    return QString::fromUtf8(utf8);
}

TEST(MessageEncoder, Subjects)
{
    struct Case
    {
        QString subject;
        QByteArray firstLine; // empty: only the round trip is checked
    };
    const QString words = u"word "_qs.repeated(30).trimmed();
    const Case cases[] = {
        {u"Hello"_qs, "Subject:Hello"},
        {u"Gr\u00FC\u00DFe"_qs, "Subject:=?UTF-8?B?R3LDvMOfZQ==?="},
        {u"a\u00A0b"_qs, "Subject:=?UTF-8?B?YcKgYg==?="},
        {words, "Subject:" + words.left(69).toLatin1()}, // folded before a space
        {u"\u00FC"_qs.repeated(200) + u"\U0001F600"_qs.repeated(20), {}},
        {QString(300, u'x'), {}}, // no space to fold at: encoded words instead
    };
    for (const Case& c : cases) {
        const QByteArray header = encoderFor(u"m"_qs, c.subject).header();
        if (!c.firstLine.isEmpty()) {
            const qsizetype begin = header.indexOf("Subject:");
            EXPECT_EQ(header.mid(begin, header.indexOf("\r\n", begin) - begin).toStdString(),
                      c.firstLine.toStdString());
        }
        EXPECT_EQ(subjectOf(header), c.subject);
    }
}

TEST(MessageEncoder, LineBreaksInFieldsNeverStartAHeaderLine)
{
    const MessageEncoder encoder(u"a@b\r\nBcc: eve@x"_qs, u"c@d\nX: y"_qs, u"s\rBcc: eve@x"_qs,
                                 u"m"_qs, kDate, kToken);
    const QByteArray header = encoder.header();
    EXPECT_FALSE(header.contains("\r\nBcc") || header.contains("\r\nX:")) << header.toStdString();
}

TEST(MessageEncoder, AddressHeadersStayWithinTheLineLimit)
{
    QString list;
    for (int i = 0; i < 200; ++i) {
        list += (i > 0 ? u","_qs : QString()) + u"user"_qs + QString::number(i) + u"@example.net"_qs;
    }
    const QString unbreakable = u"x"_qs.repeated(3000) + u"@example.net"_qs;
    for (const QString& to : {list, unbreakable}) {
        const QByteArray header =
            MessageEncoder(u"a@example.org"_qs, to, u"s"_qs, u"m"_qs, kDate, kToken).header();
        QByteArray unfolded;
        for (const QByteArray& line : header.split('\n')) {
            EXPECT_LE(line.size(), MessageEncoder::kMaxLineOctets + 1); // the CR is still on it
            if (line.startsWith("To: ") || line.startsWith(' ')) {
                unfolded += line.chopped(1);
            }
        }
        // Unfolded, the list reads as typed but for the spaces its folding put after commas.
        EXPECT_EQ(QString::fromUtf8(unfolded).remove(u' '), (u"To:"_qs + to)) << to.size();
    }
}

TEST(MessageEncoder, MessageIdFallsBackToLocalhostForAnOddDomain)
{
    for (const QString& from : {u"a@"_qs + u"d"_qs.repeated(300) + u".org"_qs, u"a@ex ample.org"_qs,
                                u"a@exämple.org"_qs}) {
        EXPECT_EQ(MessageEncoder(from, u"b"_qs, u"s"_qs, u"m"_qs, kDate, kToken).header().count("@localhost>"), 1)
            << from.toStdString();
    }
}

TEST(MessageEncoder, NamesBeyondAsciiAndLookalikeSubjectsAreEncodedWords)
{
    const MessageEncoder encoder(u"Zo\u00eb Example <zo\u00eb@example.org>"_qs,
                                 u"J\u00fcrgen M\u00fcller <j@example.net>"_qs, u"=?x?="_qs, u"m"_qs,
                                 kDate, kToken);
    const QByteArray header = encoder.header();
    // Neighbouring words are encoded together, so the space between them is kept; the address
    // itself cannot be an encoded word and stays as typed.
    EXPECT_TRUE(header.contains("From: =?UTF-8?B?" + QByteArray("Zo\xc3\xab").toBase64() + "?= Example <zo\xc3\xab@example.org>\r\n"))
        << header.toStdString();
    EXPECT_TRUE(header.contains("To: =?UTF-8?B?" + QByteArray("J\xc3\xbcrgen M\xc3\xbcller").toBase64() + "?= <j@example.net>\r\n"))
        << header.toStdString();
    EXPECT_TRUE(header.contains("Subject:=?UTF-8?B?" + QByteArray("=?x?=").toBase64() + "?=\r\n")) << header.toStdString();
}

TEST(MessageEncoder, LargeMessageComesInSlicesAndRoundTrips)
{
    // Long lines, every kind of line break, dots, blanks, "=", and characters outside the BMP.
    const QString pieces[] = {u"."_qs, u"\r\n"_qs, u"\r"_qs, u"\n"_qs, u" "_qs, u"\t"_qs,
                              u"="_qs, u"a"_qs, u"\u00E9"_qs, u"\U0001F600"_qs, u"word"_qs};
    QRandomGenerator random(42);
    QString text;
    while (text.size() < 600 * 1024) {
        const QString& piece = pieces[random.bounded(int(std::size(pieces)))];
        text += random.bounded(50) == 0 ? QString(random.bounded(20000), u'b') : piece;
    }
    MessageEncoder encoder = encoderFor(text);
    ASSERT_TRUE(encoder.isQuotedPrintable());
    QByteArray body;
    int slices = 0;
    while (!encoder.atEnd()) {
        const QByteArray slice = encoder.nextSlice();
        EXPECT_LT(slice.size(), MessageEncoder::kSliceBytes + 4 * 16 * 1024 * 3);
        body += slice;
        ++slices;
    }
    EXPECT_GT(slices, 5);
    EXPECT_TRUE(decodeBody(body, true) == expectedContent(text));
    EXPECT_TRUE(encoder.nextSlice().isEmpty());
}

// The share of the body in slices grows with every slice to the whole, for a body kept by the scan
// (7bit) and for one read again from its source (quoted-printable).
TEST(MessageEncoder, ShareEncodedGrowsSliceBySlice)
{
    for (const QString& line : {u"plain words"_qs, u"Gr\u00FC\u00DFe"_qs}) {
        MessageEncoder encoder = encoderFor((line + u"\r\n"_qs).repeated(60000));
        EXPECT_EQ(encoder.shareEncoded(), 0.0);
        QList<double> shares;
        while (!encoder.atEnd()) {
            encoder.nextSlice();
            shares.append(encoder.shareEncoded().value_or(-1));
        }
        ASSERT_GT(shares.size(), 5) << line.toStdString();
        EXPECT_TRUE(std::is_sorted(shares.cbegin(), shares.cend())) << line.toStdString();
        EXPECT_GT(shares.constFirst(), 0.0);
        EXPECT_LT(shares.constFirst(), 0.5);
        EXPECT_EQ(shares.constLast(), 1.0);
    }
}

TEST(TextRules, FieldsAndAddresses)
{
    EXPECT_EQ(TextRules::trimmed(u"  \ta b\u00A0 \r\n  "_qs), u"\ta b\u00A0 \r\n"_qs);
    EXPECT_EQ(TextRules::envelopeAddress(u"Alice <alice@example.org>"_qs), u"alice@example.org"_qs);
    EXPECT_EQ(TextRules::envelopeAddress(u"alice@example.org"_qs), u"alice@example.org"_qs);
    EXPECT_EQ(TextRules::envelopeAddress(u"a <b"_qs), u"a <b"_qs);
}

} // namespace
