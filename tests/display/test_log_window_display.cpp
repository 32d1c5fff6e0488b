// The Log window on a real X display, worked by a hand through the X server: a click on Log opens
// it, it follows a send as the server answers, Copy puts the send on the X clipboard and "Save…"
// writes it (to a path given in place of the file dialog).
#include "display_driver.h"

#include "send/TranscriptLog.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"
#include "windows/formLog.h"

#include <QClipboard>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<250>();

// In the transcript tests' range (see loopback_addresses.h).
const char* const kAddress = "127.0.0.198";

bool logShown()
{
    return formLog::instance().exists() && formLog::instance()->windowHandle() != nullptr
        && formLog::instance()->windowHandle()->isExposed();
}

QString newestLines()
{
    QTreeWidgetItem* send = formLog::instance()->treeSends->topLevelItem(0);
    QStringList lines;
    for (int index = 0; send && index < send->childCount(); ++index) {
        lines << send->child(index)->text(0);
    }
    return lines.join(u'\n');
}

TEST(LogWindowDisplay, OpensFollowsASendCopiesAndSaves)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    // Greets and takes HELO, then stays silent: the send runs while the hand works the window.
    ScriptedSmtpServer server({"S220 display.test ready\r\n", "C", "S250 hello\r\n", "C"});
    ASSERT_TRUE(server.listen(QString::fromLatin1(kAddress)));
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));
    window->move(0, 0);
    window->txtServer->setText(loopback::withPort(kAddress));
    window->txtFrom->setText(u"ann@example.org"_qs);
    window->txtTo->setText(u"bob@example.net"_qs);
    window->txtSubject->setText(u"Hi"_qs);
    window->txtMessage->setText(u"Hello"_qs);

    QTemporaryDir folder;
    const QString path = folder.filePath(u"dialogue.txt"_qs);
    formLog::setSavePathChooser([&](QWidget*) { return path; });

    Hand hand;
    hand.perform([&] {
        hand.glideTo(hand.onGui([&] { return display::centreOf(window->cmdLog); })) && hand.click()
            && hand.waitUntil(u"the Log window to show"_qs, logShown)
            // Beside the compose window, so that its Send button stays in reach.
            && (hand.onGui([&] { formLog::instance()->move(window->frameGeometry().right() + 1, 0); }), true)
            && hand.glideTo(hand.onGui([&] { return display::centreOf(window->cmdSend); })) && hand.click()
            && hand.waitUntil(u"the send's lines in the Log"_qs,
                              [] { return newestLines().contains(u"C: MAIL FROM:<ann@example.org>"_qs); })
            && hand.glideTo(hand.onGui([] { return display::centreOf(formLog::instance()->cmdCopy); }))
            && hand.click()
            && hand.waitUntil(u"the clipboard to hold the send"_qs,
                              [] { return QGuiApplication::clipboard()->text().contains(u"S: 250 hello"_qs); })
            && hand.glideTo(hand.onGui([] { return display::centreOf(formLog::instance()->cmdSave); }))
            && hand.click() && hand.waitUntil(u"the file to be written"_qs, [&] { return QFile::exists(path); });
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(u"S: 220 display.test ready\n"_qs)) << copied.toStdString();
    EXPECT_TRUE(copied.contains(u"C: HELO [127.0.0.1]\n"_qs));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), copied);
    formLog::setSavePathChooser(nullptr);
    driver::closeEverything(window);
}

} // namespace
