// Contrast of the title and of every focus mark, computed as WCAG 2.2 does (relative luminance of
// sRGB colours) from the colours the real controls draw with the keys in them: text needs 4.5:1
// against what is behind it, a focus mark 3:1 against what is behind it and against the look it
// replaces.
#include "controls/CommandButton.h"
#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "controls/FormControl.h"
#include "controls/Palette.h"
#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "platform/forms/property_bag.h"
#include "platform/forms/shape.h"
#include "platform/forms/units.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

double channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) + 0.0722 * channel(colour.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor colour(std::uint32_t value)
{
    return forms::toQColor(value);
}

TEST(Contrast, TheFormulaMatchesKnownPairs)
{
    EXPECT_NEAR(contrast(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrast(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
    EXPECT_NEAR(contrast(QColor(0x80, 0x80, 0xFF), Qt::white), 3.26, 0.01); // the old title bar
}

TEST(Contrast, TheTitleAndEveryFocusMarkAsDrawn)
{
    QWidget window;
    window.setStyleSheet(QString());
    window.resize(600, 300);
    auto* bar = new FormControl(&window);
    forms::PropertyBag barLayout{{QStringLiteral("caption"), QStringLiteral("Quillpost")}};
    bar->buildFromLayout(barLayout);
    bar->Move(0, 0, 6000, 390);
    auto* button = new CommandButton(&window);
    forms::PropertyBag buttonLayout{{QStringLiteral("caption"), QStringLiteral("Clear")}};
    button->buildFromLayout(buttonLayout);
    button->Move(300, 900, 1335, 375);
    auto* field = new TextBox(&window);
    forms::PropertyBag fieldLayout{{QStringLiteral("text"), QString()}};
    field->buildFromLayout(fieldLayout);
    field->Move(300, 1500, 2895, 330);
    auto* choice = new FlatChoice(&window);
    choice->setOptions({QStringLiteral("One"), QStringLiteral("Two")});
    choice->Move(300, 2100, 2895, 330);
    auto* box = new FlatCheckBox(&window);
    box->setCaption(QStringLiteral("Remember"));
    box->Move(300, 2700, 2895, 285);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    const auto pixel = [](QWidget* widget, QPoint at) { return widget->grab().toImage().pixelColor(at); };
    const QColor windowBack = colour(Palette::kBlack);
    const QColor barBlue = pixel(bar, QPoint(5, 20));
    const QColor titleText = colour(bar->findChild<forms::Label*>(QStringLiteral("lblCaption"))->ForeColor());
    const QColor buttonOutline = pixel(button, QPoint(0, button->height() / 2));
    const QColor choiceOutline = pixel(choice, QPoint(0, choice->height() / 2));
    const QColor fieldNormal = pixel(field, QPoint(2, 2));
    auto* locked = new TextBox(&window);
    locked->buildFromLayout(fieldLayout);
    locked->Move(3300, 1500, 2895, 330);
    locked->setEnabled(false);
    const QColor lockedText = locked->innerBox()->editor()->palette().color(QPalette::Text);

    button->setFocus(Qt::TabFocusReason);
    const QColor buttonFocus = pixel(button, QPoint(0, button->height() / 2));
    choice->setFocus(Qt::TabFocusReason);
    const QColor choiceFocus = pixel(choice, QPoint(0, choice->height() / 2));
    field->innerBox()->editor()->setFocus(Qt::TabFocusReason);
    const QColor fieldFocus = pixel(field, QPoint(2, 2));
    const QColor fieldText = field->innerBox()->editor()->palette().color(QPalette::Text);
    box->setFocus(Qt::TabFocusReason);
    const QColor boxFocus = colour(box->squareColour());
    bar->pinButton()->setFocus(Qt::TabFocusReason);
    const QColor pinMark = colour(bar->findChild<forms::Shape*>(QStringLiteral("shapeFocus"))->BorderColor());

    struct Row {
        const char* what;
        QColor fore;
        QColor back;
        double least;
    };
    const Row table[] = {
        {"the title on the bar", titleText, barBlue, 4.5},
        {"a button's focus outline on the window", buttonFocus, windowBack, 3.0},
        {"a button's focus outline against its plain outline", buttonFocus, buttonOutline, 3.0},
        {"the pin's focus frame on the bar", pinMark, barBlue, 3.0},
        {"a field with the keys on the window", fieldFocus, windowBack, 3.0},
        {"the text in a field with the keys", fieldText, fieldFocus, 4.5},
        {"the dimmed text of a locked field", lockedText, windowBack, 4.5},
        {"the choice's focus outline on the window", choiceFocus, windowBack, 3.0},
        {"the choice's focus outline against its plain outline", choiceFocus, choiceOutline, 3.0},
        {"the check box's focus square on the window", boxFocus, windowBack, 3.0},
    };
    for (const Row& row : table) {
        const double ratio = contrast(row.fore, row.back);
        std::cout << row.what << ": " << row.fore.name().toStdString() << " on " << row.back.name().toStdString()
                  << " = " << std::round(ratio * 100) / 100 << ":1\n";
        EXPECT_GE(ratio, row.least) << row.what;
    }
    // The marks really changed what is drawn.
    EXPECT_NE(buttonFocus, buttonOutline);
    EXPECT_NE(choiceFocus, choiceOutline);
    EXPECT_NE(fieldFocus, fieldNormal);
}

} // namespace
