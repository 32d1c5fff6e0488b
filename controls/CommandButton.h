// The program's own flat push button: a white caption on a black panel inside a light blue outline.
// The panel turns dark blue under the pointer and light blue while a mouse button is held on it, and
// the caption moves slightly down and to the right while pressed. It raises Click when a mouse
// button is released on it and the pointer still counts as over it (moved onto it or pressed inside
// it since the last release, and not moved off it), or when Space or Enter is pressed while it has
// the keys; its outline turns white while it has them. Stored in layouts as
// "Quillpost.CommandButton".
#pragma once

#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/shape.h"
#include "platform/forms/user_control.h"

#include <cstdint>

class CommandButton : public forms::UserControl
{
    Q_OBJECT

public:
    static constexpr const char* kClassName = "Quillpost.CommandButton";

    explicit CommandButton(QWidget* parent = nullptr);

    QString Caption() const;
    void setCaption(QString New_Value);

    // The constituents, for the host's and the tests' eyes; the button alone changes them.
    forms::PictureBox* picture() const { return Picture1; }
    forms::Label* captionLabel() const { return lblCaption; }
    forms::Shape* frame() const { return Shape; }

    // Raises Click as a press of Space or Enter does (a screen reader's press action).
    void click();

    // Whether the pointer counts as over the button.
    std::int16_t mouseOver() const { return bolMouseOver; }

signals:
    void Click();

protected:
    void UserControl_Initialize() override;
    void UserControl_InitProperties() override;
    void UserControl_ReadProperties(forms::PropertyBag& PropBag) override;
    void UserControl_WriteProperties(forms::PropertyBag& PropBag) override;
    void UserControl_Resize() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildConstituents();
    void connectHandlers();

    void UserControl_MouseMove(int Button, int Shift, float X, float Y);
    void Picture1_MouseDown(int Button, int Shift, float X, float Y);
    void Picture1_MouseMove(int Button, int Shift, float X, float Y);
    void Picture1_MouseUp(int Button, int Shift, float X, float Y);
    void lblCaption_MouseDown(int Button, int Shift, float X, float Y);
    void lblCaption_MouseMove(int Button, int Shift, float X, float Y);
    void lblCaption_MouseUp(int Button, int Shift, float X, float Y);

    // The press's position in twips on the surface.
    void prcPressButton(float sngX, float sngY);
    void prcReleaseButton();
    void prcTrackMouse(float sngX, float sngY);
    // Whether a point in twips lies on the surface, by the leave step's test.
    bool prcInside(float sngX, float sngY) const;
    void prcShowFocus(bool bolFocused);

    forms::Shape* Shape = nullptr;
    forms::PictureBox* Picture1 = nullptr;
    forms::Label* lblCaption = nullptr;

    QString strCaption;
    std::uint32_t lngNormalColor = 0;
    std::uint32_t lngPressedColor = 0;
    std::uint32_t lngHoverColor = 0;
    std::int16_t bolMouseOver = forms::False;

    // Counts the caption's changes, and the count a press saw: a release whose button changed its
    // caption since the press (a send that ended while Stop was held turned it back to "Send Mail")
    // must not act on the new caption.
    std::int32_t lngCaptionChanges = 0;
    std::int32_t lngCaptionChangesAtPress = 0;
};
