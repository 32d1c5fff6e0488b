// GetDeviceCaps answers for the screen of the window whose device context it is given: on a desktop
// of two screens of different sizes, a window on each gets its own screen's size.
#include "support/before_application.h"

#include "controls/FormControl.h"
#include "platform/forms/form.h"
#include "platform/win32.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Before the application object: the offscreen platform reads its screens from a file then.
class TwoScreens : public before_application::Resource
{
public:
    QTemporaryDir folder;
};

const bool kTwoScreens = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    auto screens = std::make_unique<TwoScreens>();
    const QString config = screens->folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "right", "x": 1024, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
        ]})");
    }
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    return screens;
});

TEST(DeviceCaps, EachWindowsContextAnswersForItsOwnScreen)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        GTEST_SKIP() << "the offscreen platform gave " << screens.size() << " screen(s)";
    }
    struct Row {
        QScreen* screen;
        QSize size;
    };
    const Row rows[] = {{screens.at(0), QSize(1024, 768)}, {screens.at(1), QSize(1920, 1080)}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.screen->name().toStdString());
        forms::Form form;
        form.Move(0, 0, 3000, 1500);
        auto* bar = new FormControl(&form);
        form.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.windowHandle()->setScreen(row.screen);
        form.move(row.screen->geometry().topLeft() + QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.screen() == row.screen; }));
        EXPECT_EQ(win32::GetDeviceCaps(form.hDC(), win32::HORZRES), row.size.width());
        EXPECT_EQ(win32::GetDeviceCaps(form.hDC(), win32::VERTRES), row.size.height());
        // The title bar's prcGetVideoCaps with the context of its own window.
        win32::LONG x = 0;
        win32::LONG y = 0;
        bar->prcGetVideoCaps(form.hDC(), x, y);
        EXPECT_EQ(QSize(x, y), row.size);
        form.Unload();
    }
}

} // namespace
