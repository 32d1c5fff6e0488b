// The drafts of the built program, run as a person runs it: each window a process of its own on a
// virtual X server, typed into with xdotool, sharing one settings folder. No start, link or second
// window writes over a draft another one keeps.
#include "support/test_paths.h"
#include "support/virtual_screen.h"
#include "windows/DraftKeeper.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kProgram = test_paths::build("/quillpost");

// The compose window, 390 x 377 pixels, centred on the 1024 x 768 screen; its parts in pixels from
// their places in twips (15 to the pixel).
const QPoint kWindow((1024 - 390) / 2, (768 - 377) / 2);
const QPoint kTitleBar = kWindow + QPoint(40, 12);
const QPoint kRecipient = kWindow + QPoint(2640 / 15 + 60, 1560 / 15 + 11);
const QPoint kSubject = kWindow + QPoint(2640 / 15 + 60, 2040 / 15 + 11);
const QPoint kMessage = kWindow + QPoint(233 / 15 + 150, 2790 / 15 + 60);
const QPoint kClose = kWindow + QPoint(366 + 7, 6 + 7);
constexpr QRgb kTitleBlue = qRgb(0x60, 0x60, 0xF0);

// One window of the program on a screen of its own.
struct Window
{
    std::unique_ptr<VirtualScreen> screen;
    std::unique_ptr<QProcess> process;

    bool xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen->display());
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral("xdotool"), arguments);
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    bool click(QPoint at) const
    {
        return xdotool({u"mousemove"_qs, QString::number(at.x()), QString::number(at.y()), u"click"_qs, u"1"_qs});
    }
    bool typeInto(QPoint at, const QString& text) const
    {
        // At the end of what the field holds, wherever the click put the cursor.
        return click(at) && xdotool({u"key"_qs, u"ctrl+End"_qs})
            && xdotool({u"type"_qs, u"--delay"_qs, u"20"_qs, text});
    }
    bool shown() const
    {
        return QTest::qWaitFor(
            [&] {
                const std::optional<QImage> shot = screen->grab();
                return (shot && shot->pixel(kTitleBar) == kTitleBlue) || process->state() != QProcess::Running;
            },
            20000)
            && process->state() == QProcess::Running;
    }
    ~Window()
    {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
};

std::unique_ptr<Window> start(const QString& config, int firstDisplay, const QStringList& arguments)
{
    auto window = std::make_unique<Window>();
    window->screen = std::make_unique<VirtualScreen>(firstDisplay, firstDisplay + 9);
    if (!window->screen->start()) {
        return nullptr;
    }
    window->process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), window->screen->display());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    window->process->setProcessEnvironment(env);
    window->process->setProcessChannelMode(QProcess::ForwardedChannels);
    window->process->start(kProgram, arguments);
    if (!window->process->waitForStarted(5000)) {
        return nullptr;
    }
    return window;
}

// Every draft in the settings folder, by the subject it holds.
QHash<QString, QJsonObject> draftsBySubject(const QString& config)
{
    QHash<QString, QJsonObject> drafts;
    const QDir folder(config + u"/Quillpost"_qs);
    for (const QString& name : folder.entryList({u"draft*.json"_qs}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            const QJsonObject draft = QJsonDocument::fromJson(file.readAll()).object();
            drafts.insert(draft.value(u"subject"_qs).toString(), draft);
        }
    }
    return drafts;
}

TEST(RealDrafts, TwoWindowsTypingAtOnceAndALinkAfterwardsKeepEveryDraft)
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
        if (!QFile::exists(QString::fromLatin1(tool))) {
            GTEST_SKIP() << tool << " is missing (scripts/setup.sh installs it)";
        }
    }
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    QTemporaryDir config;

    // A plain start and a start from a link, both open, typed into by turns.
    const std::unique_ptr<Window> plain = start(config.path(), 240, {});
    const std::unique_ptr<Window> link = start(config.path(), 250, {u"mailto:bob@example.test?subject=From%20a%20link"_qs});
    ASSERT_TRUE(plain && link) << "Xvfb or the program did not start";
    ASSERT_TRUE(plain->shown() && link->shown()) << "a window did not show";
    ASSERT_TRUE(plain->typeInto(kRecipient, u"ann@example.test"_qs));
    ASSERT_TRUE(link->typeInto(kMessage, u"Typed beside the link"_qs));
    ASSERT_TRUE(plain->typeInto(kSubject, u"Typed by hand"_qs));
    ASSERT_TRUE(plain->typeInto(kMessage, u"Hello Ann"_qs));
    ASSERT_TRUE(link->typeInto(kMessage, u", twice"_qs));

    const auto bothKept = [&] {
        const QHash<QString, QJsonObject> drafts = draftsBySubject(config.path());
        return drafts.size() == 2
            && drafts.value(u"Typed by hand"_qs).value(u"message"_qs).toString() == u"Hello Ann"_qs
            && drafts.value(u"From a link"_qs).value(u"message"_qs).toString() == u"Typed beside the link, twice"_qs;
    };
    EXPECT_TRUE(QTest::qWaitFor(bothKept, 4 * DraftKeeper::kWriteDelayMs))
        << QStringList(draftsBySubject(config.path()).keys()).join(u", "_qs).toStdString();
    const QHash<QString, QJsonObject> typed = draftsBySubject(config.path());
    EXPECT_EQ(typed.value(u"Typed by hand"_qs).value(u"recipients"_qs).toString(), u"ann@example.test"_qs);
    EXPECT_EQ(typed.value(u"From a link"_qs).value(u"recipients"_qs).toString(), u"bob@example.test"_qs);

    // The hand-typed window closes from its title bar; a link starts a window in its place.
    ASSERT_TRUE(plain->click(kClose));
    ASSERT_TRUE(plain->process->waitForFinished(10000)) << "the window did not close";
    const std::unique_ptr<Window> next = start(config.path(), 240, {u"mailto:carol@example.test?subject=Another"_qs});
    ASSERT_TRUE(next && next->shown());
    EXPECT_TRUE(QTest::qWaitFor([&] { return draftsBySubject(config.path()).size() == 3; },
                                4 * DraftKeeper::kWriteDelayMs));
    const QHash<QString, QJsonObject> after = draftsBySubject(config.path());
    EXPECT_EQ(after.value(u"Typed by hand"_qs), typed.value(u"Typed by hand"_qs)) << "the closed window's draft is intact";
    EXPECT_EQ(after.value(u"From a link"_qs), typed.value(u"From a link"_qs));
    EXPECT_EQ(after.value(u"Another"_qs).value(u"recipients"_qs).toString(), u"carol@example.test"_qs);
}

} // namespace
