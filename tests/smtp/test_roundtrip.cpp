// Round trip of the message encoder through an independent reader: each case's DATA bytes go to
// Python's email package (tests/support/roundtrip_parse.py, one process for all cases), and what it
// reads back must be the subject trimmed of spaces and the message text with every CR LF, lone CR
// and lone LF as one line break. The script also checks line ends and line lengths on the wire.
#include "common/TextRules.h"
#include "message/MessageEncoder.h"
#include "support/roundtrip_reader.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct RoundTripCase
{
    QString name;
    QString subject;
    QString message;
    QString from = u"Sender <sender@example.org>"_qs;
    QString to = u"rcpt@example.net"_qs;
    QString cc;
};

const QString kLongAscii998 = QString(998, u'x');

// Hand-picked cases first: each names the fault it would show.
std::vector<RoundTripCase> tableCases()
{
    return {
        {u"dots at line starts"_qs, u"Dots"_qs, u".\r\n..\r\n.x\r\nend\r\n."_qs},
        {u"every kind of line break"_qs, u"Breaks"_qs, u"a\r\nb\rc\nd\r\r\ne\n\rf\r\n"_qs},
        {u"empty message"_qs, u""_qs, u""_qs},
        {u"only line breaks"_qs, u"x"_qs, u"\r\n\r\n\r\n"_qs},
        {u"line of 998 octets stays 7bit"_qs, u"Long"_qs, kLongAscii998 + u"\r\n.y"_qs},
        {u"line of 999 octets"_qs, u"Longer"_qs, kLongAscii998 + u"x\r\n"_qs},
        {u"blanks at line ends"_qs, u"Blanks"_qs, u"caf\u00e9 \r\nx\t\r\n \r\n"_qs},
        {u"no-break spaces"_qs, u"\u00a0 nbsp \u00a0"_qs, u"\u00a0x\u00a0\r\n\u00a0"_qs},
        {u"long folded ASCII subject"_qs, QString(u"word "_qs).repeated(40), u"b"_qs},
        {u"long non-ASCII subject"_qs, QString(u"\u00e9t\u00e9 \U0001F600 "_qs).repeated(30), u"b"_qs},
        {u"subject spaces trimmed, tabs kept"_qs, u"   a\t b   "_qs, u"b"_qs},
    };
}

// Plain ASCII subjects that a reader would take for encoded words (RFC 2047) and decode.
std::vector<RoundTripCase> encodedWordLookalikes()
{
    return {
        {u"whole subject"_qs, u"=?UTF-8?B?YQ==?="_qs, u"b"_qs},
        {u"inside a subject"_qs, u"Re: =?ISO-8859-1?Q?caf=E9?= menu"_qs, u"b"_qs},
    };
}

QString pick(std::mt19937& random, const std::vector<QString>& choices)
{
    return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

QString randomLongLine(std::mt19937& random)
{
    const int length = std::uniform_int_distribution<int>(998, 2000)(random);
    const bool ascii = std::uniform_int_distribution<int>(0, 1)(random) == 0;
    QString line;
    while (line.size() < length) {
        line += ascii ? pick(random, {u"x"_qs, u" "_qs, u"."_qs, u"="_qs})
                      : pick(random, {u"x"_qs, u" "_qs, u"\u00e9"_qs, u"\u00a0"_qs, u"\U0001F600"_qs});
    }
    return line;
}

QString randomMessage(std::mt19937& random)
{
    static const std::vector<QString> pieces = {
        u"."_qs,     u".."_qs,       u".x"_qs, u"text"_qs, u" "_qs,      u"\t"_qs,
        u"="_qs,     u"\u00a0"_qs,   u"\u00e9"_qs, u"\u4e2d\u6587"_qs, u"\U0001F600"_qs,
        u"From "_qs, u"\r\n"_qs,     u"\r\n"_qs, u"\r"_qs,  u"\n"_qs,   u"\r\n\r\n"_qs,
    };
    QString message;
    const int count = std::uniform_int_distribution<int>(0, 16)(random);
    for (int i = 0; i < count; ++i) {
        message += std::uniform_int_distribution<int>(0, 19)(random) == 0 ? randomLongLine(random)
                                                                          : pick(random, pieces);
    }
    return message;
}

QString randomSubject(std::mt19937& random)
{
    static const std::vector<QString> pieces = {
        u"Hello"_qs, u"world"_qs, u" "_qs,      u"  "_qs,          u"\u00e9"_qs,
        u"\u00a0"_qs, u"a\tb"_qs, u"\U0001F600"_qs, u"\u4e2d\u6587"_qs, u"="_qs,
        u"?"_qs,     QString(90, u'w'),
    };
    QString subject;
    const int count = std::uniform_int_distribution<int>(0, 8)(random);
    for (int i = 0; i < count; ++i) {
        subject += pick(random, pieces);
    }
    return subject;
}

std::vector<RoundTripCase> randomCases()
{
    std::vector<RoundTripCase> cases;
    std::mt19937 random(20240305);
    for (int i = 0; i < 200; ++i) {
        cases.push_back({u"random case "_qs + QString::number(i), randomSubject(random), randomMessage(random)});
    }
    return cases;
}

QByteArray encodeCase(const RoundTripCase& c)
{
    // The dialogue hands the encoder the trimmed fields; the message goes as typed.
    MessageEncoder encoder(TextRules::trimmed(c.from), TextRules::trimmed(c.to),
                           TextRules::trimmed(c.subject), c.message,
                           QDateTime(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600)),
                           u"0123456789abcdef0123456789abcdef"_qs, TextRules::trimmed(c.cc));
    QByteArray wire = encoder.header();
    while (!encoder.atEnd()) {
        wire += encoder.nextSlice();
    }
    return wire;
}

// The text a reader should show: one "\n" per line break, and one after a last line without it.
QString expectedBody(const QString& message)
{
    QString text = message;
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u'\n';
    }
    return text;
}

// Each case's DATA bytes, read back by the independent reader.
QJsonArray parseWithPython(const std::vector<RoundTripCase>& cases)
{
    QList<QByteArray> wires;
    for (const RoundTripCase& c : cases) {
        wires.append(encodeCase(c));
    }
    return readBackWithPython(wires);
}

void expectRoundTrip(const std::vector<RoundTripCase>& cases)
{
    const QJsonArray results = parseWithPython(cases);
    ASSERT_EQ(results.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const RoundTripCase& c = cases[i];
        const QJsonObject result = results[static_cast<qsizetype>(i)].toObject();
        SCOPED_TRACE(c.name.toStdString());
        for (const QJsonValue& error : result[u"errors"_qs].toArray()) {
            ADD_FAILURE() << error.toString().toStdString();
        }
        EXPECT_EQ(result[u"from"_qs].toString().toStdString(), TextRules::trimmed(c.from).toStdString());
        // No To at all beside a Cc; with neither, the empty group that names no one.
        const QString to = TextRules::trimmed(c.to);
        const QString cc = TextRules::trimmed(c.cc);
        const QString expectedTo = !to.isEmpty() || !cc.isEmpty() ? to : u"undisclosed-recipients:;"_qs;
        EXPECT_EQ(result[u"to"_qs].toString().toStdString(), expectedTo.toStdString());
        EXPECT_EQ(result[u"cc"_qs].toString().toStdString(), cc.toStdString());
        EXPECT_EQ(result[u"subject"_qs].toString().toStdString(),
                  TextRules::trimmed(c.subject).toStdString());
        EXPECT_EQ(result[u"body"_qs].toString().toStdString(), expectedBody(c.message).toStdString());
    }
}

} // namespace

TEST(MessageRoundTrip, ReaderGetsBackSubjectAndBody)
{
    std::vector<RoundTripCase> cases = tableCases();
    const std::vector<RoundTripCase> random = randomCases();
    cases.insert(cases.end(), random.begin(), random.end());
    expectRoundTrip(cases);
}

TEST(MessageRoundTrip, NamesBeyondAsciiTravelAsEncodedWords)
{
    expectRoundTrip({
        {u"sender's name"_qs, u"s"_qs, u"b"_qs, u"Zo\u00eb Example <zoe@example.org>"_qs},
        {u"recipient's name"_qs, u"s"_qs, u"b"_qs, u"Sender <sender@example.org>"_qs,
         u"J\u00fcrgen \U0001F600 <j@example.net>"_qs},
        {u"quoted name with a comma in a list"_qs, u"s"_qs, u"b"_qs, u"Sender <sender@example.org>"_qs,
         u"\"M\u00fcller, J\u00fcrgen\" <j@example.net>, Zo\u00eb <z@example.net>"_qs},
        {u"copies' names, long enough to fold"_qs, u"s"_qs, u"b"_qs, u"Sender <sender@example.org>"_qs,
         u"rcpt@example.net"_qs,
         QString(u"\"M\u00fcller, J\u00fcrgen\" <j@example.net>, Zo\u00eb <z@example.net>, "_qs).repeated(4)
             + u"last@example.net"_qs},
        {u"copies only: no To"_qs, u"s"_qs, u"b"_qs, u"Sender <sender@example.org>"_qs, QString(),
         u"Zo\u00eb <z@example.net>"_qs},
        {u"blind copies only: the empty group"_qs, u"s"_qs, u"b"_qs, u"Sender <sender@example.org>"_qs,
         QString()},
    });
}

TEST(MessageRoundTrip, SubjectThatReadsAsEncodedWordStaysLiteral)
{
    expectRoundTrip(encodedWordLookalikes());
}
