// The Log window opened from the compose window, offscreen with real clicks: it follows a send line
// by line while it runs, shows the newest send first and open, colours lines by who said them, and
// Copy and "Save…" take the chosen send's text.
#include "driver/window_driver.h"

#include "send/TranscriptLog.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "windows/formLog.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace driver;

namespace {

class LogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
    }

    void TearDown() override
    {
        formLog::setSavePathChooser(nullptr);
        closeEverything(window);
    }

    void fill(const QString& server)
    {
        window->txtServer->setText(server);
        window->txtFrom->setText(u"ann@example.org"_qs);
        window->txtTo->setText(u"bob@example.net"_qs);
        window->txtSubject->setText(u"Hello"_qs);
        window->txtMessage->setText(u"Hi Bob"_qs);
    }

    static QStringList linesOf(QTreeWidgetItem* send)
    {
        QStringList lines;
        for (int index = 0; send && index < send->childCount(); ++index) {
            lines << send->child(index)->text(0);
        }
        return lines;
    }

    static bool hasLine(QTreeWidgetItem* send, const QString& part)
    {
        return linesOf(send).join(u'\n').contains(part);
    }

    QPointer<formMain> window;
};

TEST_F(LogWindowTest, FollowsASendAndCopiesAndSavesTheChosenOne)
{
    // Greets, then never answers HELO: the send runs until Stop.
    ScriptedSmtpServer server({"S220 ready\r\n", "C"});
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kTranscriptWindow)));
    fill(loopback::withPort(loopback::kTranscriptWindow));

    click(window->cmdLog);
    ASSERT_TRUE(waitFor([] { return formLog::instance().exists() && formLog::instance()->isVisible(); }));
    formLog* log = formLog::instance().get();
    QTreeWidget* tree = log->treeSends;
    EXPECT_EQ(tree->topLevelItemCount(), 0);

    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return hasLine(tree->topLevelItem(0), u"C: HELO [127.0.0.1]"_qs); }));
    QTreeWidgetItem* first = tree->topLevelItem(0);
    EXPECT_TRUE(first->isExpanded());
    EXPECT_TRUE(first->text(0).endsWith(u"(running)"_qs)) << first->text(0).toStdString();
    EXPECT_TRUE(hasLine(first, u"S: 220 ready"_qs));
    // What the client said, what the server said and the client's notes each have their colour.
    QSet<QRgb> colours;
    for (int index = 0; index < first->childCount(); ++index) {
        colours.insert(first->child(index)->foreground(0).color().rgb());
    }
    EXPECT_EQ(colours.size(), 3);

    click(window->cmdSend); // Stop
    ASSERT_TRUE(waitFor([&] { return first->text(0).endsWith(u": Stopped"_qs); })) << first->text(0).toStdString();

    // A second send, to a name that never resolves: newest first and open, the older one closed.
    fill(u"mail.invalid"_qs);
    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return tree->topLevelItemCount() == 2 && window->cmdSend->Caption() == u"Send Mail"_qs; }));
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(1)->isExpanded());
    EXPECT_TRUE(hasLine(tree->topLevelItem(0), u"Status : Cannot resolve mail.invalid"_qs))
        << linesOf(tree->topLevelItem(0)).join(u'\n').toStdString();

    // Nothing chosen: the newest. A line of the first send chosen: the first send.
    const TranscriptLog& transcripts = window->session().transcripts();
    click(log->cmdCopy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), transcripts.at(0).text());
    tree->setCurrentItem(tree->topLevelItem(1)->child(2));
    click(log->cmdCopy);
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, transcripts.at(1).text());
    EXPECT_TRUE(copied.contains(u"C: HELO [127.0.0.1]"_qs));

    QTemporaryDir folder;
    const QString path = folder.filePath(u"dialogue.txt"_qs);
    formLog::setSavePathChooser([&](QWidget*) { return path; });
    click(log->cmdSave);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), copied);
}

} // namespace
