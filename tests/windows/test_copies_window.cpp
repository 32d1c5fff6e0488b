// The copies window opened from the compose window's Cc/Bcc button, offscreen with real keys and
// clicks: Tab between its fields, Enter keeps what was typed, Escape and the close image keep
// nothing, a fault shows a box and keeps the window open; the button counts the addresses and its
// tool tip lists them; Clear empties them; a send locks the button, may leave To empty beside a
// copy, and delivers to every address with no Bcc in what aiosmtpd received.
#include "driver/window_driver.h"

#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "windows/formCopies.h"

#include <QJsonArray>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kSendMail = QStringLiteral("Send Mail");
const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");

class CopiesWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
    }

    void TearDown() override { closeEverything(window); }

    // Clicks Cc/Bcc and waits for the copies window to take the keyboard.
    formCopies* openCopies()
    {
        click(window->cmdCopies);
        if (!waitFor(
                [] { return formCopies::instance().exists() && formCopies::instance()->isActiveWindow(); })) {
            return nullptr;
        }
        return formCopies::instance().get();
    }

    static bool closed() { return !formCopies::instance().exists(); }

    static void key(QWidget* form, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form->windowHandle(), key, modifiers);
    }

    // Types the copies by hand and keeps them with Enter.
    void setCopies(const QString& cc, const QString& bcc)
    {
        formCopies* copies = openCopies();
        ASSERT_NE(copies, nullptr);
        copies->txtCc->setText(QString());
        copies->txtBcc->setText(QString());
        type(copies, cc);
        key(copies, Qt::Key_Tab);
        type(copies, bcc);
        key(copies, Qt::Key_Return);
        ASSERT_TRUE(waitFor(closed));
    }

    QPointer<formMain> window;
};

TEST_F(CopiesWindowTest, EnterKeepsEscapeForgetsAndTheButtonCounts)
{
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc"));
    formCopies* copies = openCopies();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->Caption(), QStringLiteral("Quillpost Copies"));
    EXPECT_TRUE(copies->isModal());
    EXPECT_TRUE(editorOf(copies->txtCc)->hasFocus());

    // Tab goes round the two fields and nowhere else.
    type(copies, QStringLiteral("ann@example.net, Bob <bob@example.net>"));
    key(copies, Qt::Key_Tab);
    EXPECT_TRUE(editorOf(copies->txtBcc)->hasFocus());
    type(copies, QStringLiteral("carl@example.net"));
    key(copies, Qt::Key_Tab);
    EXPECT_TRUE(editorOf(copies->txtCc)->hasFocus());
    key(copies, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(editorOf(copies->txtBcc)->hasFocus());

    key(copies, Qt::Key_Return);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc (3)"));
    EXPECT_EQ(window->cmdCopies->ToolTipText(),
              QStringLiteral("Cc: ann@example.net, Bob <bob@example.net>\nBcc: carl@example.net"));

    // Opened again it shows them; what is typed before Escape, or before the close image, is dropped.
    copies = openCopies();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->txtCc->Text(), QStringLiteral("ann@example.net, Bob <bob@example.net>"));
    EXPECT_EQ(copies->txtBcc->Text(), QStringLiteral("carl@example.net"));
    type(copies, QStringLiteral(", dora@example.net"));
    key(copies, Qt::Key_Escape);
    ASSERT_TRUE(waitFor(closed));
    copies = openCopies();
    ASSERT_NE(copies, nullptr);
    copies->txtBcc->setText(QString());
    click(closeImageOf(copies->FormControl1));
    ASSERT_TRUE(waitFor(closed));
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc (3)"));

    // Clear empties them with the other fields.
    click(window->cmdClear);
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc"));
    EXPECT_EQ(window->cmdCopies->ToolTipText(), QStringLiteral("Copies and blind copies"));
    copies = openCopies();
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->txtCc->Text(), QString());
    EXPECT_EQ(copies->txtBcc->Text(), QString());
    key(copies, Qt::Key_Escape);
    ASSERT_TRUE(waitFor(closed));
}

TEST_F(CopiesWindowTest, AFaultShowsABoxAndKeepsTheWindowOpen)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ann@example.net; bob"),
         QStringLiteral("Cc: \u201Cbob\u201D is not an e-mail address.")},
        {QStringLiteral("ann@example.net,,bob@example.net"),
         QStringLiteral(
             "Cc: The recipients have an empty entry after \u201Cann@example.net\u201D; remove the "
             "extra comma or semicolon.")},
    };
    for (const auto& [typed, box] : cases) {
        SCOPED_TRACE(typed.toStdString());
        formCopies* copies = openCopies();
        ASSERT_NE(copies, nullptr);
        copies->txtCc->setText(typed);
        ShownBox shown;
        answerNextBox(&shown);
        key(copies, Qt::Key_Return);
        EXPECT_EQ(shown.text, box);
        EXPECT_EQ(shown.title, QStringLiteral("Quillpost"));
        EXPECT_FALSE(closed());
        key(copies, Qt::Key_Escape);
        ASSERT_TRUE(waitFor(closed));
        EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc"));
    }
}

TEST_F(CopiesWindowTest, ASendLocksTheButtonAndMayLeaveToEmptyBesideACopy)
{
    // A server that takes the connection and never greets: the send stays under way until Stop.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kCopiesSilent)), loopback::kPort));
    window->txtServer->setText(loopback::withPort(loopback::kCopiesSilent));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi"));

    // Nothing to send to at all: the blank-field box, as ever.
    ShownBox shown;
    answerNextBox(&shown);
    click(window->cmdSend);
    EXPECT_EQ(shown.text, QStringLiteral("Please fillup all the text fields."));
    EXPECT_EQ(window->cmdSend->Caption(), kSendMail);

    setCopies(QString(), QStringLiteral("eve@example.net"));
    click(window->cmdSend);
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    EXPECT_FALSE(window->cmdCopies->isEnabled());
    click(window->cmdCopies);
    EXPECT_FALSE(formCopies::instance().exists());
    click(window->cmdSend);
    EXPECT_EQ(window->cmdSend->Caption(), kSendMail);
    EXPECT_TRUE(window->cmdCopies->isEnabled());
}

TEST_F(CopiesWindowTest, EveryAddressReceivesAndNoBccReachesTheServer)
{
    const QString address = QString::fromLatin1(loopback::kCopiesWindow);
    QString why;
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, address, loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }
    window->txtServer->setText(loopback::withPort(loopback::kCopiesWindow));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi"));
    setCopies(QStringLiteral("carl@example.net"), QStringLiteral("eve@example.net"));

    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == kSent; }, 30000))
        << window->lblStatus->Caption().toStdString();
    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[QStringLiteral("rcpt_tos")].toArray(),
              (QJsonArray{QStringLiteral("carl@example.net"), QStringLiteral("eve@example.net")}));
    EXPECT_EQ(info[QStringLiteral("cc")].toString(), QStringLiteral("carl@example.net"));
    EXPECT_TRUE(info[QStringLiteral("to")].isNull());
    EXPECT_FALSE(server->raw(1).contains("eve"));
    // A send keeps the copies for the next one, as it keeps the other fields.
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc (2)"));
}

} // namespace
