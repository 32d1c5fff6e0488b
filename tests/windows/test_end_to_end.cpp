// The whole program in process: the real windows offscreen, text typed key by key, Send Mail clicked
// with the mouse, and a real SMTP server on a loopback port at the other end.
#include "driver/window_driver.h"
#include "support/test_paths.h"

#include "settings/DraftStore.h"
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTextCursor>

#include <gtest/gtest.h>


using namespace driver;

namespace {

const QString kAddress = QString::fromLatin1(loopback::kWindowsEndToEnd);
// What a person types into the server field.
const QString kServer = loopback::withPort(loopback::kWindowsEndToEnd);
const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");

// aiosmtpd answering 550 to every RCPT TO.
class RefusingServer
{
public:
    bool start(QString* why)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {test_paths::source("/tests/windows/refusing_smtp_server.py"), kAddress,
                         QString::number(loopback::kPort)});
        const bool ready = m_process.waitForStarted(5000)
            && waitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; },
                       15000)
            && m_process.readLine().trimmed() == "ready";
        if (!ready) {
            *why = QStringLiteral("the refusing aiosmtpd did not start on ") + kServer;
        }
        return ready;
    }

    ~RefusingServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QProcess m_process;
};

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
    }

    void TearDown() override { closeEverything(window); }

    void typeInto(QWidget* field, const QString& text)
    {
        click(field);
        type(window, text);
    }

    void composeByHand()
    {
        typeInto(window->txtServer, kServer);
        typeInto(window->txtFrom, QStringLiteral("ann@example.org"));
        typeInto(window->txtTo, QStringLiteral("bob@example.net"));
        typeInto(window->txtSubject, QStringLiteral("Greetings"));
        typeInto(window->txtMessage->editor(), QStringLiteral("Hello Bob,\n.\n..two\nBye"));
        ASSERT_EQ(window->txtMessage->Text(), QStringLiteral("Hello Bob,\r\n.\r\n..two\r\nBye"));
    }

    bool ready() const
    {
        return window->cmdSend->Caption() == QStringLiteral("Send Mail") && window->txtFrom->Enabled() != 0
            && !window->txtMessage->Locked();
    }

    QPointer<formMain> window;
};

TEST_F(EndToEndTest, TypedMessageIsDeliveredThenARefusedRecipientResetsTheWindow)
{
    QString why;
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, kAddress, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    composeByHand();
    // What was typed is kept as a draft until it is sent.
    ASSERT_TRUE(waitFor([] { return !DraftStore::keptFiles().isEmpty(); }));

    click(window->cmdSend);
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == kSent; }, 30000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_TRUE(ready());
    EXPECT_TRUE(DraftStore::keptFiles().isEmpty());

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[QStringLiteral("helo")].toString(), QStringLiteral("[127.0.0.1]"));
    EXPECT_EQ(info[QStringLiteral("mail_from")].toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(info[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("bob@example.net")});
    EXPECT_EQ(info[QStringLiteral("subject")].toString(), QStringLiteral("Greetings"));
    EXPECT_EQ(info[QStringLiteral("from")].toString(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(info[QStringLiteral("to")].toString(), QStringLiteral("bob@example.net"));
    EXPECT_EQ(info[QStringLiteral("defects")].toArray(), QJsonArray());
    // The lone dot and the leading dots arrive as typed: the body did not end early.
    EXPECT_EQ(server->body(1), QByteArray("Hello Bob,\r\n.\r\n..two\r\nBye\r\n"));

    server.reset();
    RefusingServer refusing;
    ASSERT_TRUE(refusing.start(&why)) << why.toStdString();
    const QStringList typed = {window->txtServer->Text(), window->txtFrom->Text(), window->txtTo->Text(),
                               window->txtSubject->Text(), window->txtMessage->Text()};

    ShownBox shown;
    answerNextBox(&shown);
    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return !shown.text.isEmpty() && ready(); }, 30000))
        << window->lblStatus->Caption().toStdString();

    EXPECT_TRUE(shown.text.startsWith(QStringLiteral("SMTP Error : 550 5.1.1 <bob@example.net>")))
        << shown.text.toStdString();
    EXPECT_EQ(shown.title, QStringLiteral("SMTP Error"));
    EXPECT_EQ(shown.icon, QMessageBox::Information);
    EXPECT_EQ(window->lblStatus->Caption(), QStringLiteral("Status : Ready to e-mail"));
    EXPECT_EQ(typed, (QStringList{window->txtServer->Text(), window->txtFrom->Text(), window->txtTo->Text(),
                                  window->txtSubject->Text(), window->txtMessage->Text()}));
}

// A large pasted message goes out of the box's text over many turns, as 7bit straight from the box
// or as quoted-printable; what arrives must be exactly the box's text, whatever the blocks hold.
TEST_F(EndToEndTest, LargePastedMessageArrivesExactly)
{
    QString why;
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, kAddress, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    typeInto(window->txtServer, kServer);
    typeInto(window->txtFrom, QStringLiteral("ann@example.org"));
    typeInto(window->txtTo, QStringLiteral("bob@example.net"));
    typeInto(window->txtSubject, QStringLiteral("Big"));
    struct Case
    {
        const char* encoding;
        QStringList lines;
    };
    const Case cases[] = {
        {"7bit",
         {QStringLiteral("."), QStringLiteral(".leading dot"), QString(998, QLatin1Char('x')),
          QStringLiteral("one\u2028two"), QStringLiteral("a = b\t"), QString()}},
        {"quoted-printable",
         {QStringLiteral("."), QStringLiteral(".leading dot"), QString(3000, QLatin1Char('x')),
          QStringLiteral("Gr\u00FC\u00DFe\u00A0\U0001F600 "), QStringLiteral("one\u2028two"),
          QStringLiteral("a = b\t"), QString()}},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        QString pasted;
        for (int i = 0; pasted.size() < 3 * 1024 * 1024; ++i) {
            pasted += c.lines[i % c.lines.size()] + QLatin1Char('\n');
        }
        // Through a cursor, as a paste inserts it: the line separator stays inside its block.
        window->txtMessage->setText(QString());
        QTextCursor(window->txtMessage->document()).insertText(pasted);
        const QString text = window->txtMessage->Text();
        ASSERT_TRUE(text.contains(QStringLiteral("one\r\ntwo")));

        click(window->cmdSend);
        ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == kSent; }, 120000))
            << window->lblStatus->Caption().toStdString();
        EXPECT_TRUE(ready());

        ++sent;
        ASSERT_TRUE(server->waitForMessages(sent));
        const QJsonObject info = server->info(sent);
        EXPECT_EQ(info[QStringLiteral("defects")].toArray(), QJsonArray());
        EXPECT_EQ(info[QStringLiteral("content-transfer-encoding")].toString(), QLatin1String(c.encoding));
        const QByteArray body = server->body(sent);
        const QByteArray expected = text.toUtf8();
        EXPECT_EQ(body.size(), expected.size());
        EXPECT_TRUE(body == expected) << "first difference at byte "
                                      << std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first
                - body.begin();
    }
}

} // namespace
