// The program's flat one-line text field: a borderless edit box inside a thin grey frame on a black
// surface. The field turns dark blue while the pointer is over it or while it has the focus, keeps
// its own copy of the text, can be locked through Enabled (and then looks it), limits its length
// through MaxLength and turns Enter into an event of its own. Its class is "Quillpost.TextBox" in the stored layouts.
#pragma once

#include "platform/forms/user_control.h"

#include <QString>

#include <cstdint>

namespace forms {
class EditBox;
class Shape;
} // namespace forms

class TextBox : public forms::UserControl
{
    Q_OBJECT

public:
    // The class name the windows' stored layouts use for this control.
    static constexpr const char* kClassName = "Quillpost.TextBox";

    explicit TextBox(QWidget* parent = nullptr);
    ~TextBox() override;

    QString Text() const;
    void setText(const QString& New_Value);
    // For a password: the field keeps no copy of its own (Text reads the inner box), shows dots,
    // and a text replaced is overwritten where only the field held it.
    void setSecret(bool on);
    std::int16_t MaxLength() const;
    void setMaxLength(std::int16_t New_Value);
    // A truth value (True = -1). A disabled field still takes the focus, but typing does not
    // change its text. Hides QWidget::setEnabled on purpose: the inner box stays enabled.
    std::int16_t Enabled() const;
    void setEnabled(bool New_Value);
    void ShowNormal();

    // The constituents, read-only for the host (tab order, tests).
    forms::EditBox* innerBox() const { return InnerTextBox; }
    // Where the text's baseline lies, in pixels from the control's top (see EditBox::textBaseline).
    int textBaseline() const;
    forms::Shape* frame() const { return Shape; }

signals:
    // Events, numbered in this order.
    void EnterPressed();
    void Change();
    void KeyPressed(std::int16_t& intKeyAscii);
    void FocusReceived();

protected:
    void UserControl_Initialize() override;
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(forms::PropertyBag& PropBag) override;
    void UserControl_WriteProperties(forms::PropertyBag& PropBag) override;
    void UserControl_Resize() override;

private:
    void prcApplyColor(std::uint32_t lngColor);
    // Locks or unlocks the inner box and shows it: a locked field looks it (dimmed frame, and dimmed
    // text while not lit) and is read-only, not editable, to a screen reader.
    void prcLock(bool bolLocked);
    void prcShowLock();
    void prcBuildConstituents();

    void TextBox_KeyPress(std::int16_t& KeyAscii);
    void TextBox_Change();
    void TextBox_GotFocus();
    void TextBox_LostFocus();
    void TextBox_MouseMove(int Button, int Shift, float X, float Y);
    void UserControl_GotFocus();
    void UserControl_LostFocus();
    void UserControl_MouseMove(int Button, int Shift, float X, float Y);

    // The inner box: the layout names it TextBox, a name C++ keeps for the class itself.
    forms::EditBox* InnerTextBox = nullptr;
    forms::Shape* Shape = nullptr;

    std::uint32_t lngNormalColor = 0;
    std::uint32_t lngHighlightColor = 0;
    QString strText;
    bool m_secret = false;
    std::int16_t bolEnabled = 0;
    std::int16_t intMaxLength = 0;
    std::int16_t bolHasFocus = 0;
    std::int16_t bolMouseOver = 0;
};
