// What the windowless and windowed objects draw, in which order, and the mouse events they raise.
#include "platform/forms/form.h"
#include "platform/forms/image.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/shape.h"

#include <QFontMetrics>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace forms;

namespace {

constexpr std::uint32_t kRed = 0x000000FFu;
constexpr std::uint32_t kGreen = 0x0000FF00u;
constexpr std::uint32_t kBlue = 0x00FF0000u;
constexpr std::uint32_t kGrey = 0x00808080u;

Label* opaqueLabel(QWidget* parent, std::uint32_t colour, float left, float top)
{
    auto* label = new Label(parent);
    label->setBackStyle(1);
    label->setBackColor(colour);
    label->Move(left, top, 600, 600); // 40 x 40 pixels
    return label;
}

QColor pixel(QWidget* widget, int x, int y)
{
    return widget->grab().toImage().pixelColor(x, y);
}

struct Shown {
    Form form;
    Shown()
    {
        form.setBackColor(0x00000000u);
        form.Move(0, 0, 3000, 3000); // 200 x 200 pixels
        form.Show();
    }
    ~Shown() { form.Unload(); }
};

} // namespace

TEST(FormsDrawing, WindowlessObjectsLieBelowWindowedOnesAndTheFirstLiesInFront)
{
    Shown s;
    auto* before = new PictureBox(&s.form); // windowed, made before the labels
    before->setBorderStyle(0);
    before->setBackColor(kRed);
    before->Move(0, 0, 300, 300);
    Label* first = opaqueLabel(&s.form, kBlue, 150, 150);
    Label* second = opaqueLabel(&s.form, kGreen, 450, 450);
    auto* after = new PictureBox(&s.form); // windowed, made after them
    after->setBorderStyle(0);
    after->setBackColor(kGrey);
    after->Move(1200, 1200, 300, 300);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(first),
                       static_cast<QWidget*>(second), static_cast<QWidget*>(after)}) {
        w->show();
    }
    // Labels at 10..50 and 30..70 pixels; pictures at 0..20 and 80..100.
    EXPECT_EQ(pixel(&s.form, 15, 15), toQColor(kRed));   // picture over the first label
    EXPECT_EQ(pixel(&s.form, 35, 35), toQColor(kBlue));  // first label over the second
    EXPECT_EQ(pixel(&s.form, 60, 60), toQColor(kGreen)); // the second alone
    EXPECT_EQ(pixel(&s.form, 85, 85), toQColor(kGrey));  // the later picture over the second label
    EXPECT_EQ(pixel(&s.form, 150, 150), QColor(Qt::black));
}

TEST(FormsDrawing, ShapeOutlineIsItsBorderWidthInsideItsBoundsAndClearInside)
{
    Shown s;
    auto* shape = new Shape(&s.form);
    shape->setBorderColor(kGrey);
    shape->setBorderWidth(2);
    shape->Move(15, 15, 1500, 750); // 1,1 .. 100 x 50 pixels
    shape->show();
    const QImage image = s.form.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 1), toQColor(kGrey));
    EXPECT_EQ(image.pixelColor(2, 20), toQColor(kGrey));
    EXPECT_EQ(image.pixelColor(3, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(100, 50), toQColor(kGrey));
    EXPECT_EQ(image.pixelColor(101, 51), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 25), QColor(Qt::black));
}

TEST(FormsDrawing, AutoSizeLabelFollowsItsTextAndFont)
{
    Shown s;
    auto* label = new Label(&s.form);
    label->setFont(QStringLiteral("Arial"), 11.25f);
    label->setAutoSize(true);
    label->setCaption(QStringLiteral("Quillpost v1.0"));
    const QFontMetrics metrics(label->font());
    EXPECT_FLOAT_EQ(label->Width(), 15.0f * metrics.horizontalAdvance(label->Caption()));
    EXPECT_FLOAT_EQ(label->Height(), 15.0f * metrics.height());
    const float wide = label->Width();
    label->setFont(QStringLiteral("Arial"), 9);
    EXPECT_LT(label->Width(), wide);
    // Without AutoSize the size stays as set, whatever the text.
    label->setAutoSize(false);
    label->Move(0, 0, 100, 100);
    label->setCaption(QStringLiteral("a much longer caption than before"));
    EXPECT_FLOAT_EQ(label->Width(), 100);
}

TEST(FormsDrawing, TransparentLabelInAPictureBoxShowsThePictureColour)
{
    Shown s;
    auto* picture = new PictureBox(&s.form);
    picture->setBorderStyle(0);
    picture->setBackColor(kBlue);
    picture->Move(45, 45, 1245, 285);
    auto* caption = new Label(picture);
    caption->setBackStyle(0);
    caption->setForeColor(0x00FFFFFFu);
    caption->setAutoSize(true);
    caption->setCaption(QStringLiteral("Send Mail"));
    caption->Move(300, 30);
    picture->show();
    caption->show();
    EXPECT_EQ(caption->mapTo(&s.form, QPoint(0, 0)), QPoint(3 + 20, 3 + 2));
    EXPECT_EQ(pixel(&s.form, 3 + 20, 3 + 2), toQColor(kBlue)); // corner of the label: no text
    EXPECT_EQ(pixel(&s.form, 3 + 5, 3 + 5), toQColor(kBlue));
}

TEST(FormsDrawing, ImageTakesItsPictureNaturalSize)
{
    Shown s;
    QPixmap glyph(15, 14);
    glyph.fill(Qt::red);
    auto* image = new Image(&s.form);
    image->setToolTipText(QStringLiteral("Close"));
    image->setPicture(glyph);
    image->Move(1650, 120);
    EXPECT_FLOAT_EQ(image->Width(), 225);
    EXPECT_FLOAT_EQ(image->Height(), 210);
    EXPECT_EQ(image->size(), QSize(15, 14));
    EXPECT_EQ(image->toolTip(), QStringLiteral("Close"));
}

TEST(FormsMouse, EventsCarryButtonShiftAndTwipsRelativeToTheReporter)
{
    Shown s;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.form));
    auto* picture = new PictureBox(&s.form);
    picture->Move(1500, 1500, 900, 600); // 100,100 60 x 40 pixels
    auto* label = new Label(picture);
    label->Move(150, 150, 300, 150); // 10,10 inside the picture
    auto* shape = new Shape(&s.form); // takes no mouse input: the form gets the press
    shape->Move(0, 0, 600, 600);
    picture->show();
    label->show();
    shape->show();
    QSignalSpy labelDown(label, &Control::MouseDown);
    QSignalSpy labelUp(label, &Control::MouseUp);
    QSignalSpy pictureMove(picture, &Control::MouseMove);
    QSignalSpy formDown(&s.form, &Control::MouseDown);
    QWindow* window = s.form.windowHandle();

    struct Case {
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int code;
        int shift;
    };
    const Case cases[] = {{Qt::LeftButton, Qt::NoModifier, 1, 0},
                          {Qt::RightButton, Qt::ShiftModifier, 2, 1},
                          {Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, 4, 6}};
    for (const Case& c : cases) {
        labelDown.clear();
        labelUp.clear();
        QTest::mousePress(window, c.button, c.modifiers, QPoint(113, 112));
        QTest::mouseRelease(window, c.button, c.modifiers, QPoint(113, 112));
        ASSERT_EQ(labelDown.count(), 1);
        ASSERT_EQ(labelUp.count(), 1);
        const QList<QVariant> down = labelDown.takeFirst();
        EXPECT_EQ(down.at(0).toInt(), c.code);
        EXPECT_EQ(down.at(1).toInt(), c.shift);
        EXPECT_FLOAT_EQ(down.at(2).toFloat(), 45); // 3 pixels into the label
        EXPECT_FLOAT_EQ(down.at(3).toFloat(), 30);
        EXPECT_EQ(labelUp.takeFirst().at(0).toInt(), c.code);
    }

    // A move with no button held arrives, with button code 0.
    QTest::mouseMove(window, QPoint(150, 130));
    ASSERT_GE(pictureMove.count(), 1);
    const QList<QVariant> move = pictureMove.last();
    EXPECT_EQ(move.at(0).toInt(), 0);
    EXPECT_FLOAT_EQ(move.at(2).toFloat(), 750);
    EXPECT_FLOAT_EQ(move.at(3).toFloat(), 450);

    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_EQ(formDown.count(), 1);
    EXPECT_FLOAT_EQ(formDown.first().at(2).toFloat(), 300);
}
