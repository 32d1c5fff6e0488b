// Every colour of the program, once, under one name (0x00BBGGRR, as the forms layer takes them), and
// the small font that the flat controls and the dialogs' notes write in.
#pragma once

#include <QString>

#include <cstdint>

namespace Palette {

inline constexpr std::uint32_t kBlack = 0x00000000u;
inline constexpr std::uint32_t kWhite = 0x00FFFFFFu;
// Frames, and the caption behind a button's picture.
inline constexpr std::uint32_t kGrey = 0x00808080u;
// The inside of a text field.
inline constexpr std::uint32_t kFieldGrey = 0x00404040u;
// The title bar's strip: the light blue deepened until the white title on it reads at 4.7:1.
inline constexpr std::uint32_t kTitleBlue = 0x00F06060u;
// The title bar, a pressed button, a ticked box, the chosen option and the progress line.
inline constexpr std::uint32_t kLightBlue = 0x00FF8080u;
// A button or option under the pointer.
inline constexpr std::uint32_t kDarkBlue = 0x00820000u;
// "The keys go here": a text field's hover and focus, a check box's hover and focus. Light enough
// to stand out from the black window (3.3:1), dark enough for white text on it (6.4:1).
inline constexpr std::uint32_t kHighlight = 0x00B06000u;

// A locked text field: its frame, and its text while the field is not lit, dimmed; the text still
// reads on the black window (5.3:1), and turns white again on the highlight.
inline constexpr std::uint32_t kLockedFrame = kFieldGrey;
inline constexpr std::uint32_t kLockedText = kGrey;

// A flat button's and a choice's outline while it has the keys: white on the black window (21:1) and on its
// own light-blue outline (3.3:1), so the mark differs from the dark-blue panel under the pointer.
inline constexpr std::uint32_t kFocusMark = kWhite;
// The mark round a title bar button with the keys, on the title bar's blue (4.4:1).
inline constexpr std::uint32_t kTitleFocusMark = kBlack;

// The line that ends a send in the Log: yellow, apart from the three voices of the dialogue.
inline constexpr std::uint32_t kLogEnding = 0x0060E0FFu;

// A flat control's caption and text, and a dialog's note under its inputs.
inline const QString kSmallFontName = QStringLiteral("Arial");
inline constexpr float kSmallFontSize = 9.0f;

} // namespace Palette
