// The header block on its own: what the encoder's tests do not reach through the message, namely a
// forced break among characters outside the BMP and a date that was never set.
#include "message/MessageHeader.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

const QDateTime kDate(QDate(2024, 3, 5), QTime(14, 3, 7), QTimeZone(3600));
const QString kToken = u"0123456789abcdef0123456789abcdef"_qs;

// An address with no space or comma to fold at is broken where the line would pass 998 octets; the
// break must fall between characters, never inside a surrogate pair or a UTF-8 sequence.
TEST(MessageHeader, ForcedBreaksKeepCharactersWhole)
{
    for (const QString& lead : {QString(), u"\u00e9"_qs, u"x\u00e9"_qs}) {
        const QString to = lead + u"\U0001F600"_qs.repeated(700) + u"@example.net"_qs;
        const QByteArray block = MessageHeader(u"a@example.org"_qs, to, u"s"_qs, kDate, kToken).block(false);
        QByteArray unfolded;
        int lines = 0;
        for (const QByteArray& line : block.split('\n')) {
            EXPECT_LE(line.size(), 998 + 1); // the CR is still on it
            if (line.startsWith("To: ") || line.startsWith(' ')) {
                unfolded += line.chopped(1);
                ++lines;
            }
        }
        EXPECT_GT(lines, 2);
        // The break adds a space of its own and nothing else.
        EXPECT_EQ(QString::fromUtf8(unfolded).remove(u' '), u"To:"_qs + to) << lead.toStdString();
    }
}

TEST(MessageHeader, UnsetDateIsTheCurrentTime)
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const QByteArray block = MessageHeader(u"a@b"_qs, u"c@d"_qs, u"s"_qs, QDateTime(), kToken).block(true);
    ASSERT_TRUE(block.startsWith("Date: ")) << block.toStdString();
    const QDateTime sent =
        QDateTime::fromString(QString::fromLatin1(block.mid(6, block.indexOf("\r\n") - 6)), Qt::RFC2822Date);
    ASSERT_TRUE(sent.isValid()) << block.toStdString();
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, QDateTime::currentDateTime().addSecs(1));
    EXPECT_TRUE(block.contains("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"));
}

} // namespace
