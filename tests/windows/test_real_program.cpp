// The built program itself: started as a person starts it, in a real X11 window on a virtual X
// server, and looked at from outside through the server's frame buffer.
#include "support/virtual_screen.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kProgram = test_paths::build("/quillpost");
const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");

QProcessEnvironment environmentWithout(const QStringList& names)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : names) {
        env.remove(name);
    }
    return env;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

TEST(RealProgram, OpensItsWindowCentredOnAnXServer)
{
    if (!QFile::exists(kXvfb)) {
        GTEST_SKIP() << "Xvfb is missing (scripts/setup.sh installs it)";
    }
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    VirtualScreen screen(90, 189);
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";

    QProcess program;
    QProcessEnvironment env = environmentWithout({QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("WAYLAND_DISPLAY")});
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForStarted(5000));

    // 390 x 377 pixels, centred on 1024 x 768.
    const QPoint window((1024 - 390) / 2, (768 - 377) / 2);
    struct Spot {
        const char* what;
        QPoint at;
        QRgb colour;
    };
    const Spot spots[] = {
        {"the title bar", window + QPoint(40, 12), qRgb(0x60, 0x60, 0xF0)},
        {"the window's grey outline", window + QPoint(1, 200), qRgb(128, 128, 128)},
        {"the black message box", window + QPoint(100, 250), qRgb(0, 0, 0)},
        {"the black window below the fields", window + QPoint(30, 160), qRgb(0, 0, 0)},
        {"the white screen left of the window", window + QPoint(-10, 200), qRgb(255, 255, 255)},
    };
    QImage shot;
    const auto drawn = [&] {
        const std::optional<QImage> image = screen.grab();
        if (!image) {
            return false;
        }
        shot = *image;
        for (const Spot& s : spots) {
            if (shot.pixel(s.at) != s.colour) {
                return false;
            }
        }
        return true;
    };
    const bool sawWindow = QTest::qWaitFor([&] { return drawn() || program.state() != QProcess::Running; }, 20000);

    QDir().mkpath(test_paths::build("/screenshots"));
    const QString saved = test_paths::build("/screenshots/quillpost_xvfb.png");
    shot.save(saved);
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
    EXPECT_TRUE(sawWindow) << "the window was not drawn; see " << saved.toStdString();
    for (const Spot& s : spots) {
        EXPECT_EQ(QColor(shot.pixel(s.at)), QColor(s.colour)) << s.what;
    }
    stop(program);
}

TEST(RealProgram, WithoutADisplaySaysHowToRunItInsteadOfCrashing)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    QProcess program;
    program.setProcessEnvironment(environmentWithout(
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}));
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("no display")) || said.contains(QStringLiteral("DISPLAY")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Xvfb"))) << said.toStdString();
}

} // namespace
