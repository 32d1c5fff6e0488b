// The title bar's glyphs and the about picture on screens of 1, 1.5 and 2 device pixels to the
// pixel. CTest runs this program once per scale (QT_SCALE_FACTOR set before the application
// exists); each run grabs the real widgets and finds in the grab, pixel for pixel, the drawing made
// for that scale. At 1x that is today's picture; above it, a picture drawn at that size, never the
// 1x one with its pixels doubled.
#include "controls/FormControl.h"
#include "platform/forms/image.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/picture_file.h"
#include "windows/formAbout.h"
#include "windows/pictures.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

qreal screenRatio()
{
    return qApp->devicePixelRatio();
}

QImage rgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// Whether picture lies in shot with its top left at (x, y), over the width x height it shows.
bool liesAt(const QImage& shot, const QImage& picture, int x, int y, int width, int height)
{
    if (x < 0 || y < 0 || x + width > shot.width() || y + height > shot.height()) {
        return false;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            if (shot.pixel(x + column, y + row) != picture.pixel(column, row)) {
                return false;
            }
        }
    }
    return true;
}

// Whether every aligned 2 x 2 block of picture is one colour: the mark of a 1x drawing blown up.
bool pixelsDoubled(const QImage& picture)
{
    for (int y = 0; y + 1 < picture.height(); y += 2) {
        for (int x = 0; x + 1 < picture.width(); x += 2) {
            const QRgb c = picture.pixel(x, y);
            if (picture.pixel(x + 1, y) != c || picture.pixel(x, y + 1) != c || picture.pixel(x + 1, y + 1) != c) {
                return false;
            }
        }
    }
    return true;
}

// Checks that the drawing of path made for this screen is what widget shows in window's grab.
void expectDrawnForScreen(QWidget* window, const QImage& shot, QWidget* widget, const QString& path, QPoint inset)
{
    SCOPED_TRACE(path.toStdString());
    const qreal ratio = screenRatio();
    const QPixmap oneX(path);
    const QImage drawing = rgb(forms::loadPictureFor(path, ratio).toImage());
    ASSERT_FALSE(drawing.isNull());
    // Made at this scale: as many device pixels as the 1x picture covers on this screen.
    EXPECT_EQ(drawing.width(), std::ceil(oneX.width() * ratio - 0.01));
    EXPECT_EQ(drawing.height(), std::ceil(oneX.height() * ratio - 0.01));
    if (ratio >= 2.0) {
        EXPECT_FALSE(pixelsDoubled(drawing));
    }

    // The part the widget shows, found where the widget lies (to a device pixel's rounding).
    const QPointF origin = QPointF(widget->mapTo(window, inset)) * ratio;
    const int width = std::min<int>(drawing.width(), std::floor(oneX.width() * ratio));
    const int height = std::min<int>(drawing.height(), std::floor(oneX.height() * ratio));
    bool found = false;
    for (int dy = -1; dy <= 1 && !found; ++dy) {
        for (int dx = -1; dx <= 1 && !found; ++dx) {
            found = liesAt(shot, drawing, int(std::floor(origin.x())) + dx, int(std::floor(origin.y())) + dy, width,
                           height);
        }
    }
    EXPECT_TRUE(found) << "not drawn pixel for pixel at " << origin.x() << "," << origin.y() << " (ratio " << ratio
                       << ")";
}

QImage grabOf(QWidget* window)
{
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    const QPixmap shot = window->grab();
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), screenRatio());
    return rgb(shot.toImage());
}

TEST(PictureScale, TitleBarGlyphsAreDrawnForTheScreen)
{
    QWidget window;
    window.resize(430, 61);
    auto* bar = new FormControl(&window);
    bar->setSystray_Button(1);
    bar->setAlwaysOnTop_Button(1);
    bar->setMinimize_Button(1);
    const QImage shot = grabOf(&window);
    const struct {
        const char* image;
        const char* path;
    } glyphs[] = {
        {"imgCross", ":/glyphs/cross.gif"},
        {"imgMinimize", ":/glyphs/minimize.gif"},
        {"imgAlwaysOnTop", ":/glyphs/alwaysontop.gif"},
        {"imgRightArrow", ":/glyphs/rightarrow.gif"},
    };
    for (const auto& glyph : glyphs) {
        auto* image = bar->findChild<forms::Image*>(QString::fromLatin1(glyph.image));
        ASSERT_NE(image, nullptr) << glyph.image;
        ASSERT_TRUE(image->isVisible()) << glyph.image;
        expectDrawnForScreen(&window, shot, image, QString::fromLatin1(glyph.path), QPoint(0, 0));
    }
}

TEST(PictureScale, AboutPictureIsDrawnForTheScreen)
{
    formAbout about;
    const QImage shot = grabOf(&about);
    // The picture sits inside the box's border when it has one.
    const QPoint inset = about.Picture1->BorderStyle() != 0 ? QPoint(1, 1) : QPoint(0, 0);
    expectDrawnForScreen(&about, shot, about.Picture1, pictures::aboutPicturePath(), inset);
}

} // namespace
