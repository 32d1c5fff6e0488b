// The look the secondary windows (about, settings, password, copies, attachments, sign-in, Log)
// share with the compose window: black with white text in Verdana 8.25, a grey two-pixel frame drawn
// inside the edge, no taskbar entry; across the top the program's title bar with the close image
// alone; flat buttons and fields of one size, and notes in the controls' small font.
#pragma once

#include "controls/Palette.h"

#include <QString>

#include <cstdint>

class CommandButton;
class FormControl;
class QWidget;
class TextBox;

namespace forms {
class Form;
class Label;
class Shape;
} // namespace forms

namespace WindowLook {

using Palette::kBlack;
using Palette::kGrey;
using Palette::kSmallFontName;
using Palette::kSmallFontSize;
using Palette::kWhite;
inline const QString kFontName = QStringLiteral("Verdana");
constexpr float kFontSize = 8.25f;

// A dialog's buttons, in twips.
constexpr float kButtonWidth = 1335;
constexpr float kButtonHeight = 375;
// A one-line field, in twips.
constexpr float kFieldHeight = 330;

// Caption, colour, icon and size of a secondary window (in twips).
void dress(forms::Form& form, const QString& strCaption, float sngWidth, float sngHeight);
// The title bar of a dressed window: its caption and the close image, no pin and no minimize.
FormControl* newTitleBar(forms::Form& form);
// A flat button with its caption; a dialog's own size unless told.
CommandButton* newButton(QWidget* parent, const QString& strCaption, float sngLeft, float sngTop,
                         float sngWidth = kButtonWidth, float sngHeight = kButtonHeight);
// An empty one-line flat field.
TextBox* newField(QWidget* parent, float sngLeft, float sngTop, float sngWidth);
// A one-line label of the window's colours and font, 255 twips high.
forms::Label* newLabel(QWidget* parent, const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                       int intAlignment);
// The grey frame; the window's Load moves it 15 twips inside its edge (fitChrome).
forms::Shape* newFrame(QWidget* parent);
// Once the window is loaded at its size: the frame inside its edge and the title bar across it.
void fitChrome(forms::Form& form, FormControl* titleBar, forms::Shape* frame);
// A view of text read on the window (the Log's dialogue, a server's report): white on black, the
// selection in the palette's highlight.
void darkText(QWidget* view);
// Writes `text` whole to `path` (UTF-8, replacing the file only once all of it is written); where
// that fails, a box says "<whatFailed> could not be saved to <path>: <reason>".
void saveTextFile(const QString& path, const QString& text, const QString& whatFailed);

} // namespace WindowLook
