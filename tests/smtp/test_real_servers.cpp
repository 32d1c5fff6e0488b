// The client through the real socket layer and event loop against real SMTP servers on loopback:
// what they decode must be exactly what was typed, and the dialogue must end in success.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/session_recorder.h"

#include "common/TextRules.h"
#include "message/StringMessageSource.h"

#include <QJsonArray>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using Kind = SmtpServerProcess::Kind;

// What the message should decode to: every line break a CR LF, the last line ended.
QByteArray expectedContent(QString text)
{
    text.replace(u"\r\n"_qs, u"\n"_qs).replace(u'\r', u'\n').replace(u"\n"_qs, u"\r\n"_qs);
    if (!text.isEmpty() && !text.endsWith(u'\n')) {
        text += u"\r\n"_qs;
    }
    return text.toUtf8();
}

// About 10 MiB: long and short lines, dots that would end the data early, UTF-8, blanks at line ends.
QString largeMessage()
{
    const QString lines[] = {
        u"."_qs, u".\r\nMAIL FROM:<eve@example.com>"_qs, QString(2000, u'x'), u"Gr\u00FC\u00DFe \U0001F600 "_qs,
        u"a = b\t"_qs, u"plain line of text"_qs, QString()};
    QString text;
    for (int i = 0; text.size() < 10 * 1024 * 1024; ++i) {
        text += lines[i % std::size(lines)] + u"\r\n"_qs;
    }
    return text;
}

struct Case
{
    const char* name;
    Kind kind;
    QString subject;
    QString message;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class RealServer : public ::testing::TestWithParam<Case>
{
};

TEST_P(RealServer, MessageArrivesExactly)
{
    const Case& c = GetParam();
    const QString address = QString::fromLatin1(c.kind == Kind::Aiosmtpd ? loopback::kSmtpAiosmtpd : loopback::kSmtpSink);
    QString why;
    const auto server = SmtpServerProcess::start(c.kind, address, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    SessionRecorder host;
    host.from = u"  Alice <alice@example.org> "_qs;
    host.to = u"bob@example.net"_qs;
    host.subject = c.subject;
    host.message = c.message;

    const QString typed = address + u':' + QString::number(loopback::kPort);
    host.send(typed);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 120000)) << host.status.toStdString();
    EXPECT_EQ(host.boxes, QStringList());
    // The status line names each step once: no "Connected" in the middle of the large send.
    EXPECT_EQ(host.statusLines, (QStringList{
        u"Status : Connecting to "_qs + typed, u"Status : Connected"_qs, u"Status : Sending your name"_qs,
        u"Status : Sending your e-mail address"_qs, u"Status : Sending recipient e-mail address : "_qs,
        u"Status : Sending subject"_qs, u"Status : Sending message"_qs, u"Status : Quitting"_qs,
        u"Status : Your e-mail is successfully sent."_qs}));

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[u"subject"_qs].toString(), TextRules::trimmed(c.subject));
    EXPECT_EQ(info[u"from"_qs].toString(), u"Alice <alice@example.org>"_qs);
    EXPECT_EQ(info[u"defects"_qs].toArray(), QJsonArray());
    if (c.kind == Kind::Aiosmtpd) {
        EXPECT_EQ(info[u"helo"_qs].toString(), u"[127.0.0.1]"_qs); // the address of its own end
        EXPECT_EQ(info[u"mail_from"_qs].toString(), u"alice@example.org"_qs);
        EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(), QJsonArray{u"bob@example.net"_qs});
    }
    const QByteArray body = server->body(1);
    const QByteArray expected = expectedContent(c.message);
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected) << "first difference at byte "
                                  << std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first - body.begin();
}

const QString kTricky = u"Note: see below\r\n.\r\n.hidden\r\nMAIL FROM:<eve@example.com>\r\nline\rwith\nbreaks\r\n"
                        u"Gr\u00FC\u00DFe\u00A0\U0001F600 \r\n"_qs
    + QString(999, u'y') + u"\r\n"_qs;
const QString kLongSubject = u"A long subject "_qs.repeated(8) + u"\u00FC\u00DFer \u00E9t\u00E9 \U0001F600"_qs;

INSTANTIATE_TEST_SUITE_P(
    Servers, RealServer,
    ::testing::Values(Case{"aiosmtpd_tricky_content", Kind::Aiosmtpd, kLongSubject, kTricky},
                      Case{"aiosmtpd_10_MiB", Kind::Aiosmtpd, u"Big"_qs, largeMessage()},
                      Case{"smtp_sink_tricky_content", Kind::SmtpSink, kLongSubject, kTricky},
                      Case{"smtp_sink_10_MiB", Kind::SmtpSink, u"Big"_qs, largeMessage()}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Counts what the client takes from the message between two ticks of a zero-time timer, that is
// within one turn of the event loop.
class CountingHost : public SessionRecorder
{
public:
    class Source : public MessageSource
    {
    public:
        Source(const QString& text, const CountingHost* host)
            : m_source(text)
            , m_host(host)
        {
        }
        QString read(qsizetype maxChars) override
        {
            const QString part = m_source.read(maxChars);
            m_host->taken += part.size();
            m_host->takenThisTurn += part.size();
            return part;
        }
        void rewind() override { m_source.rewind(); }

    private:
        StringMessageSource m_source;
        const CountingHost* m_host;
    };

    std::unique_ptr<MessageSource> openMessage() const override { return std::make_unique<Source>(message, this); }

    void endTurn()
    {
        mostInOneTurn = std::max(mostInOneTurn, takenThisTurn);
        takenThisTurn = 0;
    }

    mutable qsizetype taken = 0;
    mutable qsizetype takenThisTurn = 0;
    qsizetype mostInOneTurn = 0;
};

TEST(RealServerTurns, ALargeMessageIsReadInPartsOverManyTurns)
{
    const QString address = QString::fromLatin1(loopback::kSmtpSink);
    QString why;
    const auto server = SmtpServerProcess::start(Kind::SmtpSink, address, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    CountingHost host;
    host.message = u"a line of plain text\r\n"_qs.repeated(200000); // about 4 M characters, all 7bit
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&host] { host.endTurn(); });
    tick.start();

    host.send(address + u':' + QString::number(loopback::kPort));
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady(); }, 120000)) << host.status.toStdString();
    host.endTurn();
    EXPECT_EQ(host.status, u"Status : Your e-mail is successfully sent."_qs);
    // Once: the scan that chooses 7bit keeps what it read for the body.
    EXPECT_EQ(host.taken, host.message.size());
    EXPECT_LE(host.mostInOneTurn, host.message.size() / 8);
}

} // namespace
