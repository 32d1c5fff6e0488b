// The message being written survives closing the window and a new run: kept beside the settings,
// written a few seconds after typing, brought back at the next start, gone after Clear.
#include "driver/window_driver.h"

#include "settings/DraftStore.h"
#include "windows/DraftKeeper.h"

#include <QFile>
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

} // namespace
