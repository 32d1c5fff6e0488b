// The message being written survives closing the window and a new run: kept beside the settings,
// written a few seconds after typing, brought back at the next start, gone after Clear.
#include "driver/window_driver.h"

#include "settings/DraftStore.h"
#include "windows/DraftKeeper.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kTo = QStringLiteral("bob@example.net");
const QString kSubject = QStringLiteral("Plans");
const QString kMessage = QStringLiteral("Hi Bob\r\nsee you at 5");
const QString kCc = QStringLiteral("Carol <carol@example.net>");
const QString kBcc = QStringLiteral("dave@example.net");

QJsonObject draftOnDisk()
{
    QFile file(DraftStore::fileName());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Whether this process has a file open in folder other than one it names there: the new draft that
// replaces the old one when it is complete (unnamed until then, or under a temporary name).
bool fileBeingWritten(const QString& folder)
{
    const QDir fds(u"/proc/self/fd"_qs);
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder + u'/') && !target.endsWith(u"/draft.json"_qs)) {
            return true;
        }
    }
    return false;
}

// Runs one disabled case of this program in a new process with the same settings folder.
void runChild(const char* testCase)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QString::fromLatin1(testCase)});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
}

TEST(Draft, TypedTextIsWrittenSoonKeptOnCloseAndBackInTheNextRun)
{
    QPointer<formMain> window = openComposeWindow();
    ASSERT_TRUE(window->isActiveWindow());
    click(editorOf(window->txtTo));
    type(window, kTo);
    click(editorOf(window->txtSubject));
    type(window, kSubject);
    // Written a few seconds after the typing, without closing anything: a crash keeps it.
    ASSERT_TRUE(waitFor([] { return draftOnDisk().value(u"subject"_qs).toString() == kSubject; },
                        3 * DraftKeeper::kWriteDelayMs));
    EXPECT_EQ(draftOnDisk().value(u"recipients"_qs).toString(), kTo);
    EXPECT_EQ(QFile(DraftStore::fileName()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // The rest goes to disk when the window closes from its title bar, at once; the copies too.
    click(window->txtMessage->editor());
    type(window, QStringLiteral("Hi Bob\nsee you at 5"));
    window->setCopies(kCc, kBcc);
    click(closeImageOf(window->FormControl1));
    EXPECT_EQ(draftOnDisk().value(u"message"_qs).toString(), kMessage);
    EXPECT_EQ(draftOnDisk().value(u"cc"_qs).toString(), kCc);
    EXPECT_EQ(draftOnDisk().value(u"bcc"_qs).toString(), kBcc);
    closeEverything(window);

    runChild("DraftNewRun.DISABLED_BringsTheDraftBackAndClearEndsIt");
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
}

// Run only as the child above.
TEST(DraftNewRun, DISABLED_BringsTheDraftBackAndClearEndsIt)
{
    QPointer<formMain> window = openComposeWindow();
    EXPECT_EQ(window->txtTo->Text(), kTo);
    EXPECT_EQ(window->txtSubject->Text(), kSubject);
    EXPECT_EQ(window->txtMessage->Text(), kMessage);
    EXPECT_EQ(window->copiesCc(), kCc);
    EXPECT_EQ(window->copiesBcc(), kBcc);
    click(window->cmdClear);
    EXPECT_EQ(window->copiesBcc(), QString());
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    // Closing with nothing typed keeps nothing.
    click(closeImageOf(window->FormControl1));
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    closeEverything(window);
}

TEST(Draft, AWindowClosedEmptyOrClearedKeepsNothing)
{
    QPointer<formMain> window = openComposeWindow();
    window->txtSubject->setText(kSubject);
    click(window->cmdClear);
    QTest::qWait(DraftKeeper::kWriteDelayMs + 200);
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    window->Unload();
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    closeEverything(window);
}

// The draft is written away from the window's thread, from the text the window held when the
// write began: a large paste arrives exact, line separators, lone carriage returns and all, and a
// Clear while the write still runs is not undone by the write finishing after it.
TEST(Draft, ALargeMessageIsWrittenExactAndClearWinsOverAWriteStillRunning)
{
    QPointer<formMain> window = openComposeWindow();
    QString line = u"Caf\u00e9 \U0001F600 one\u2028two\tthree\rfour "_qs.repeated(40);
    line += u'\n';
    const QString pasted = line.repeated(1000);
    QGuiApplication::clipboard()->setText(pasted);
    click(window->txtMessage->editor());
    QTest::keyClick(window->txtMessage->editor(), Qt::Key_V, Qt::ControlModifier);
    const QString shown = window->txtMessage->Text();
    ASSERT_GT(shown.size(), pasted.size());
    ASSERT_TRUE(waitFor([] { return QFile::exists(DraftStore::fileName()); }, 3 * DraftKeeper::kWriteDelayMs));
    ASSERT_TRUE(waitFor([&] { return draftOnDisk().value(u"message"_qs).toString() == shown; }));

    // Another change, and Clear as soon as its write has begun (the new file is being filled).
    QTest::keyClick(window->txtMessage->editor(), Qt::Key_X);
    const auto writing = [] { return fileBeingWritten(QFileInfo(DraftStore::fileName()).absolutePath()); };
    ASSERT_TRUE(waitFor(writing, 3 * DraftKeeper::kWriteDelayMs));
    click(window->cmdClear);
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    QTest::qWait(500);
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    window->Unload();
    EXPECT_FALSE(QFile::exists(DraftStore::fileName()));
    closeEverything(window);
}

} // namespace
