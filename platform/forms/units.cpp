#include "platform/forms/units.h"

#include <QApplication>
#include <QPalette>

#include <cmath>

namespace forms {

int roundHalfEven(double value)
{
    // nearbyint rounds with the current rounding mode, which is to nearest, ties to even.
    return int(std::nearbyint(value));
}

int twipsToPixels(float twips)
{
    return roundHalfEven(double(twips) / double(kTwipsPerPixel));
}

float pixelsToTwips(double pixels)
{
    return float(pixels * double(kTwipsPerPixel));
}

namespace {

QColor systemColour(std::uint32_t index)
{
    const QPalette palette = QApplication::palette();
    switch (index) {
    case 0x05: // window background
        return palette.color(QPalette::Base);
    case 0x06: // window frame
        return palette.color(QPalette::Shadow);
    case 0x08: // window text
        return palette.color(QPalette::Text);
    case 0x0F: // button face
        return palette.color(QPalette::Button);
    case 0x10: // button shadow
        return palette.color(QPalette::Dark);
    case 0x11: // grey text
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 0x12: // button text
        return palette.color(QPalette::ButtonText);
    case 0x0D: // highlight
        return palette.color(QPalette::Highlight);
    case 0x0E: // highlighted text
        return palette.color(QPalette::HighlightedText);
    case 0x14: // button highlight
        return palette.color(QPalette::Light);
    case 0x17: // tool tip text
        return palette.color(QPalette::ToolTipText);
    case 0x18: // tool tip background
        return palette.color(QPalette::ToolTipBase);
    default:
        return palette.color(QPalette::Window);
    }
}

} // namespace

QColor toQColor(std::uint32_t colour)
{
    if ((colour & 0x80000000u) != 0) {
        return systemColour(colour & 0xFFu);
    }
    return QColor(int(colour & 0xFFu), int((colour >> 8) & 0xFFu), int((colour >> 16) & 0xFFu));
}

QFont makeFont(const QString& name, float points, bool bold)
{
    QFont font(name);
    // 96 dots per inch: a point is 4/3 of a pixel.
    font.setPixelSize(qMax(1, roundHalfEven(double(points) * 96.0 / 72.0)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

int buttonCode(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

int buttonsCode(Qt::MouseButtons buttons)
{
    return ((buttons & Qt::LeftButton) ? 1 : 0) | ((buttons & Qt::RightButton) ? 2 : 0)
           | ((buttons & Qt::MiddleButton) ? 4 : 0);
}

int shiftCode(Qt::KeyboardModifiers modifiers)
{
    return ((modifiers & Qt::ShiftModifier) ? 1 : 0) | ((modifiers & Qt::ControlModifier) ? 2 : 0)
           | ((modifiers & Qt::AltModifier) ? 4 : 0);
}

std::int16_t toTruth(bool value)
{
    return value ? True : False;
}

} // namespace forms
