// Units, colours, fonts and mouse codes shared by every forms object.
//
// Positions and sizes are single-precision twips, 15 to the pixel. Colours are 0x00BBGGRR; a value
// with its top bit set names a system colour by its low byte. Truth values are 16-bit, True = -1.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

class QMouseEvent;

namespace forms {

constexpr float kTwipsPerPixel = 15.0f;

constexpr std::int16_t True = -1;
constexpr std::int16_t False = 0;

// System colour values used by the program's layouts.
constexpr std::uint32_t kSysWindow = 0x80000005u;
constexpr std::uint32_t kSysWindowText = 0x80000008u;
constexpr std::uint32_t kSysButtonFace = 0x8000000Fu;
constexpr std::uint32_t kSysButtonText = 0x80000012u;

// Nearest integer, a half going to the even neighbour (2.5 gives 2, 3.5 gives 4).
int roundHalfEven(double value);

// Whole pixels for a twips value (rounded half to even), and twips for a pixel count.
int twipsToPixels(float twips);
float pixelsToTwips(double pixels);

// The colour a 0x00BBGGRR value or a system colour value stands for.
QColor toQColor(std::uint32_t colour);

// A font by name and size in points at 96 logical dots per inch, so that a size always gives the
// same pixel height whatever the screen reports.
QFont makeFont(const QString& name, float points, bool bold = false);

// Mouse codes: button 1 left, 2 right, 4 middle (a set of them for moves); shift 1 shift, 2 ctrl,
// 4 alt.
int buttonCode(Qt::MouseButton button);
int buttonsCode(Qt::MouseButtons buttons);
int shiftCode(Qt::KeyboardModifiers modifiers);

// A 16-bit truth value for any non-zero number, as stored properties may hold a bool or -1.
std::int16_t toTruth(bool value);

} // namespace forms
