// The look the secondary windows (about, settings, password) share with the compose window: black
// with white text in Verdana 8.25, a grey two-pixel frame drawn inside the edge, no taskbar entry.
#pragma once

#include "controls/Palette.h"

#include <QString>

#include <cstdint>

class QWidget;

namespace forms {
class Form;
class Label;
class Shape;
} // namespace forms

namespace WindowLook {

using Palette::kBlack;
using Palette::kGrey;
using Palette::kWhite;
inline const QString kFontName = QStringLiteral("Verdana");
constexpr float kFontSize = 8.25f;

// Caption, colour, icon and size of a secondary window (in twips).
void dress(forms::Form& form, const QString& strCaption, float sngWidth, float sngHeight);
// A one-line label of the window's colours and font, 255 twips high.
forms::Label* newLabel(QWidget* parent, const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                       int intAlignment);
// The grey frame; the window's Resize moves it 15 twips inside its edge.
forms::Shape* newFrame(QWidget* parent);

} // namespace WindowLook
