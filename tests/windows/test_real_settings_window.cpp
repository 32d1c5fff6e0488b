// The built program on a virtual X server: a click on Settings (through xdotool, as a person's
// pointer) opens the settings window centred on the compose window, and the screen shows it in the
// program's look. The screenshot goes to the build folder.
#include "support/virtual_screen.h"
#include "support/test_paths.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kProgram = test_paths::build("/quillpost");

struct Spot {
    const char* what;
    QPoint at;
    QRgb colour;
};

constexpr QRgb kLightBlue = qRgb(128, 128, 255);
// The title bar's deeper blue.
constexpr QRgb kTitleBlue = qRgb(0x60, 0x60, 0xF0);

// The compose window, 390 x 377 pixels, is centred on 1024 x 768; the settings window, 840 x 488
// (wide enough for the ways of logging in), is centred on it.
const QPoint kCompose((1024 - 390) / 2, (768 - 377) / 2);
const QPoint kSettings(kCompose.x() + (390 - 840) / 2, kCompose.y() + (377 - 488) / 2);

bool shows(const QImage& shot, const QList<Spot>& spots)
{
    for (const Spot& s : spots) {
        if (shot.pixel(s.at) != s.colour) {
            return false;
        }
    }
    return true;
}

bool xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

TEST(RealSettingsWindow, ASettingsClickShowsItCentredOnTheComposeWindow)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/Xvfb")) || !QFile::exists(QStringLiteral("/usr/bin/xdotool"))) {
        GTEST_SKIP() << "Xvfb or xdotool is missing (scripts/setup.sh installs them)";
    }
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    VirtualScreen screen(80, 82);
    ASSERT_TRUE(screen.start()) << "Xvfb did not start on :80 to :82";

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForStarted(5000));

    QImage shot;
    const auto seen = [&](const QList<Spot>& spots) {
        return QTest::qWaitFor(
            [&] {
                const std::optional<QImage> image = screen.grab();
                if (image) {
                    shot = *image;
                }
                return (image && shows(shot, spots)) || program.state() != QProcess::Running;
            },
            20000);
    };
    ASSERT_TRUE(seen({{"the compose window's title bar", kCompose + QPoint(40, 12), kTitleBlue}}));

    // The Settings button, left of "SMTP Server : ": moved onto, then clicked.
    const QPoint button = kCompose + QPoint(39, 51);
    ASSERT_TRUE(xdotool(screen.display(), {QStringLiteral("mousemove"), QString::number(button.x() - 5),
                                           QString::number(button.y() - 3)}));
    ASSERT_TRUE(xdotool(screen.display(), {QStringLiteral("mousemove"), QString::number(button.x()),
                                           QString::number(button.y()), QStringLiteral("click"),
                                           QStringLiteral("1")}));

    const QList<Spot> spots{
        {"the settings title bar", kSettings + QPoint(40, 12), kTitleBlue},
        {"the settings window's grey outline", kSettings + QPoint(1, 150), qRgb(128, 128, 128)},
        {"the lit Automatic option", kSettings + QPoint(110, 48), kLightBlue},
        {"the black window left of the user name", kSettings + QPoint(20, 100), qRgb(0, 0, 0)},
        {"the white screen left of both windows", kSettings + QPoint(-10, 150), qRgb(255, 255, 255)},
    };
    const bool sawSettings = seen(spots);

    QDir().mkpath(test_paths::build("/screenshots"));
    const QString saved = test_paths::build("/screenshots/quillpost_settings_xvfb.png");
    shot.save(saved);
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
    EXPECT_TRUE(sawSettings) << "the settings window was not drawn; see " << saved.toStdString();
    for (const Spot& s : spots) {
        EXPECT_EQ(QColor(shot.pixel(s.at)), QColor(s.colour)) << s.what;
    }
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

} // namespace
