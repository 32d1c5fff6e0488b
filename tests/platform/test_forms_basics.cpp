// Units, colours, fonts, stored properties and the timer of the forms layer.
#include "platform/forms/property_bag.h"
#include "platform/forms/timer.h"
#include "platform/forms/units.h"

#include <QApplication>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace forms;

TEST(FormsUnits, TwipsAndPixelsRoundHalfToEven)
{
    struct Case {
        float twips;
        int pixels;
    };
    // 7.5 twips is half a pixel (to 0), 22.5 one and a half (to 2), 37.5 two and a half (to 2).
    const Case cases[] = {{0, 0}, {7.5f, 0}, {22.5f, 2}, {37.5f, 2}, {52.5f, 4},
                          {60.5f, 4}, {5850, 390}, {5655, 377}, {-22.5f, -2}, {-30, -2}};
    for (const Case& c : cases) {
        EXPECT_EQ(twipsToPixels(c.twips), c.pixels) << c.twips;
    }
    EXPECT_EQ(roundHalfEven(311.5), 312);
    EXPECT_EQ(roundHalfEven(712.5), 712);
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_FLOAT_EQ(pixelsToTwips(26), 390.0f);
    EXPECT_FLOAT_EQ(pixelsToTwips(-3.5), -52.5f);
}

TEST(FormsUnits, ColoursAreBlueGreenRedAndSystemColoursFollowThePalette)
{
    EXPECT_EQ(toQColor(0x00FF8080u), QColor(0x80, 0x80, 0xFF)); // light blue
    EXPECT_EQ(toQColor(0x007C4000u), QColor(0x00, 0x40, 0x7C));
    EXPECT_EQ(toQColor(0x00FFFFFFu), QColor(Qt::white));
    EXPECT_EQ(toQColor(0x00000000u), QColor(Qt::black));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(toQColor(kSysWindowText), palette.color(QPalette::Text));
    EXPECT_EQ(toQColor(kSysWindow), palette.color(QPalette::Base));
    EXPECT_EQ(toQColor(kSysButtonFace), palette.color(QPalette::Button));
}

TEST(FormsUnits, FontsResolveToTheirPixelSizesAtNinetySixDpi)
{
    struct Case {
        const char* name;
        float points;
        int pixels;
        const char* family;
    };
    const Case cases[] = {{"Verdana", 8.25f, 11, "DejaVu Sans"},
                          {"Arial", 9, 12, "Liberation Sans"},
                          {"Arial", 11.25f, 15, "Liberation Sans"}};
    for (const Case& c : cases) {
        const QFontInfo info(makeFont(QString::fromLatin1(c.name), c.points));
        EXPECT_EQ(info.pixelSize(), c.pixels) << c.name;
        EXPECT_EQ(info.family(), QString::fromLatin1(c.family)) << c.name;
        EXPECT_FALSE(info.bold());
    }
    EXPECT_TRUE(QFontInfo(makeFont(QStringLiteral("Arial"), 9, true)).bold());
}

TEST(FormsUnits, MouseCodes)
{
    EXPECT_EQ(buttonCode(Qt::LeftButton), 1);
    EXPECT_EQ(buttonCode(Qt::RightButton), 2);
    EXPECT_EQ(buttonCode(Qt::MiddleButton), 4);
    EXPECT_EQ(buttonsCode(Qt::LeftButton | Qt::MiddleButton), 5);
    EXPECT_EQ(shiftCode(Qt::ShiftModifier | Qt::AltModifier), 5);
    EXPECT_EQ(shiftCode(Qt::ControlModifier), 2);
}

TEST(PropertyBag, NamesMatchWithoutRegardToCaseAndMissingNamesGiveTheDefault)
{
    PropertyBag bag{{QStringLiteral("caption"), QStringLiteral("Send Mail")},
                    {QStringLiteral("minimize_button"), false}};
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Caption"), QStringLiteral("x")).toString(),
              QStringLiteral("Send Mail"));
    EXPECT_FALSE(bag.ReadProperty(QStringLiteral("Minimize_Button"), True).toBool());
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("AlwaysOnTop_Button"), True).toInt(), -1);
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Text"), QStringLiteral("text box")).toString(),
              QStringLiteral("text box"));
}

TEST(PropertyBag, ValuesEqualToTheirDefaultAreNotWritten)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Caption"), QStringLiteral("command button"),
                      QStringLiteral("command button"));
    bag.WriteProperty(QStringLiteral("Text"), QStringLiteral("Text Box"), QStringLiteral("text box"));
    bag.WriteProperty(QStringLiteral("Enabled"), True, true); // -1 is True
    bag.WriteProperty(QStringLiteral("Systray_Button"), False, false);
    bag.WriteProperty(QStringLiteral("Minimize_Button"), False, True);
    bag.WriteProperty(QStringLiteral("MaxLength"), std::int16_t(0), 0);
    bag.WriteProperty(QStringLiteral("MaxLength"), std::int16_t(12), 0);
    EXPECT_EQ(bag.names(), (QStringList{QStringLiteral("Text"), QStringLiteral("Minimize_Button"),
                                        QStringLiteral("MaxLength")}));
    EXPECT_EQ(bag.value(QStringLiteral("maxlength")).toInt(), 12);
    // Writing the default again takes the stored value out.
    bag.WriteProperty(QStringLiteral("maxLength"), 0, 0);
    EXPECT_FALSE(bag.contains(QStringLiteral("MaxLength")));
}

TEST(FormsTimer, TicksWhileEnabledWithAnInterval)
{
    Timer timer;
    QSignalSpy ticks(&timer, &Timer::Tick);
    timer.setEnabled(false);
    timer.setInterval(5);
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(), 0);
    timer.setEnabled(true);
    EXPECT_TRUE(ticks.wait(1000));
    timer.setInterval(0); // an interval of 0 stops it too
    ticks.clear();
    QTest::qWait(30);
    EXPECT_EQ(ticks.count(), 0);
}
