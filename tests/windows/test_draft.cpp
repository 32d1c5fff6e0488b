// The message being written survives closing the window and a new run: kept beside the settings,
// written a few seconds after typing, brought back at the next start, gone after Clear. Each window
// keeps a draft of its own, and a start takes back only one that no running window holds.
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

// Each case starts with an empty settings folder and opens one window at a time: its draft is the
// one file kept, if any.
QString draftFile()
{
    const QStringList files = DraftStore::keptFiles();
    return files.size() == 1 ? files.constFirst() : QString();
}

bool noDraft()
{
    return DraftStore::keptFiles().isEmpty();
}

QJsonObject draftOnDisk()
{
    QFile file(draftFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Whether this process has a file open in folder other than a draft or its lock: the new draft that
// replaces the old one when it is complete (unnamed until then, or under a temporary name).
bool fileBeingWritten(const QString& folder)
{
    const QDir fds(u"/proc/self/fd"_qs);
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        if (target.startsWith(folder + u'/') && !target.endsWith(u".json"_qs) && !target.endsWith(u".lock"_qs)) {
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
    EXPECT_EQ(QFile(draftFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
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
    EXPECT_TRUE(noDraft());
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
    EXPECT_TRUE(noDraft());
    // Closing with nothing typed keeps nothing.
    click(closeImageOf(window->FormControl1));
    EXPECT_TRUE(noDraft());
    closeEverything(window);
}

TEST(Draft, AWindowClosedEmptyOrClearedKeepsNothing)
{
    QPointer<formMain> window = openComposeWindow();
    window->txtSubject->setText(kSubject);
    click(window->cmdClear);
    QTest::qWait(DraftKeeper::kWriteDelayMs + 200);
    EXPECT_TRUE(noDraft());
    window->Unload();
    EXPECT_TRUE(noDraft());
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
    ASSERT_TRUE(waitFor([] { return !noDraft(); }, 3 * DraftKeeper::kWriteDelayMs));
    ASSERT_TRUE(waitFor([&] { return draftOnDisk().value(u"message"_qs).toString() == shown; }));

    // Another change, and Clear as soon as its write has begun (the new file is being filled).
    QTest::keyClick(window->txtMessage->editor(), Qt::Key_X);
    const auto writing = [] { return fileBeingWritten(DraftStore::folder()); };
    ASSERT_TRUE(waitFor(writing, 3 * DraftKeeper::kWriteDelayMs));
    click(window->cmdClear);
    EXPECT_TRUE(noDraft());
    QTest::qWait(500);
    EXPECT_TRUE(noDraft());
    window->Unload();
    EXPECT_TRUE(noDraft());
    closeEverything(window);
}

// Three drafts left: the newest held by a window still open (a store of this process stands in for
// it: its lock is held through another open file, as another process's is), one left by a window
// closed an hour ago, and an older one. A start takes back the newest that no window holds and keeps
// writing there; a second start, while it runs, gets the older one; none is written over.
TEST(Draft, AStartTakesBackTheNewestDraftNoOtherWindowHolds)
{
    const DraftStore::Draft older{u"ann@example.net"_qs, u"Older"_qs, u"older text"_qs, {}, {}};
    const DraftStore::Draft left{u"bob@example.net"_qs, u"Left"_qs, u"left text"_qs, kCc, {}};
    const DraftStore::Draft held{u"carol@example.net"_qs, u"Held"_qs, u"being typed"_qs, {}, kBcc};
    const auto keep = [](const DraftStore::Draft& draft, int secondsAgo) {
        DraftStore store;
        EXPECT_TRUE(store.save(draft));
        QFile file(store.fileName());
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
        return store.fileName();
    };
    const QString olderFile = keep(older, 7200);
    const QString leftFile = keep(left, 3600);
    DraftStore elsewhere;
    ASSERT_TRUE(elsewhere.save(held));

    QPointer<formMain> window = openComposeWindow();
    EXPECT_EQ(window->txtSubject->Text(), left.subject);
    EXPECT_EQ(window->copiesCc(), kCc);
    DraftStore secondStart;
    EXPECT_EQ(secondStart.takeNewest(), older) << "the draft the first window took is held by it now";
    DraftStore thirdStart;
    EXPECT_EQ(thirdStart.takeNewest(), DraftStore::Draft()) << "every draft is open somewhere";

    click(window->txtMessage->editor());
    QTest::keyClick(window->txtMessage->editor(), Qt::Key_End, Qt::ControlModifier);
    type(window, QStringLiteral(" and more"));
    click(closeImageOf(window->FormControl1));
    EXPECT_EQ(DraftStore::read(leftFile).message, left.message + u" and more"_qs);
    EXPECT_EQ(DraftStore::read(leftFile).cc, kCc);
    EXPECT_EQ(DraftStore::read(olderFile), older);
    EXPECT_EQ(DraftStore::read(elsewhere.fileName()), held);
    EXPECT_EQ(DraftStore::keptFiles().size(), 3);
    closeEverything(window);
}

// The one draft that earlier versions kept comes back like any other, and is kept where it was.
TEST(Draft, TheDraftOfAnEarlierVersionComesBack)
{
    const QString earlier = DraftStore::folder() + u"/draft.json"_qs;
    ASSERT_TRUE(DraftStore::saveAs(earlier, {kTo, kSubject, kMessage, {}, {}}));
    QPointer<formMain> window = openComposeWindow();
    EXPECT_EQ(window->txtSubject->Text(), kSubject);
    EXPECT_EQ(window->txtMessage->Text(), kMessage);
    click(window->cmdClear);
    EXPECT_TRUE(noDraft());
    closeEverything(window);
}

} // namespace
