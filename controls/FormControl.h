// The title bar of the program's frameless windows: a light-blue bar with a centred caption and up
// to four small image buttons (always on top, tray, minimise, close). Pressing on the bar or the
// caption moves the owner window; the images raise FormClose, FormShowInTray and FormMinimize or
// toggle always-on-top. The same control can open its owner window with a growing animation.
//
// The pin and the cross take the keys through Tab: a dark frame marks the one that has them, and
// Space or Enter works it as a click does. Where the desktop cannot keep a window above the others
// the pin is disabled and its tool tip says why.
//
// The owner window is the widget that directly contains the control (a top-level form).
#pragma once

#include "platform/forms/user_control.h"
#include "platform/win32.h"

#include <QString>

#include <cstdint>

namespace forms {
class Image;
class Label;
class Shape;
class Timer;
} // namespace forms

class FormControl : public forms::UserControl
{
    Q_OBJECT

public:
    explicit FormControl(QWidget* parent = nullptr);

    // Properties. Each setter stores the value, tells the host the property changed, then shows it.
    QString Caption() const;
    void setCaption(QString New_Value);
    std::int16_t Systray_Button() const;
    void setSystray_Button(std::int16_t New_Value);
    std::int16_t AlwaysOnTop_Button() const;
    void setAlwaysOnTop_Button(std::int16_t New_Value);
    std::int16_t Minimize_Button() const;
    void setMinimize_Button(std::int16_t New_Value);

    // Switches the owner window between topmost and normal, as a release on the pin image does.
    void AlwaysOnTop();
    // The width and height in pixels of a device context.
    void prcGetVideoCaps(const win32::HDC& hdc, win32::LONG& XResolution, win32::LONG& YResolution);
    // Collapses the owner window to the screen's centre and lets tmrAnimate grow it to the given
    // size in twips, centred. Returns at once.
    void AnimateForm(const std::int16_t& intWidth, const std::int16_t& intHeight);

    // The image buttons that take the keys, for the owner's tab order and the tests.
    QWidget* pinButton() const;
    QWidget* closeButton() const;
    // Whether a desktop of this Qt platform keeps a window above the others when asked.
    static bool canKeepAbove(const QString& strPlatform);
    // Works one of them as a click does (the keys, a screen reader's action).
    void clickButton(QWidget* button);
    // Whether the owner window is kept above the others now.
    bool isOnTop() const { return bolOnTop != kFalseValue; }

signals:
    // The control's events, numbered 1 to 3 in this order.
    void FormClose();
    void FormShowInTray();
    void FormMinimize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void UserControl_Initialize() override;
    void UserControl_ReadProperties(forms::PropertyBag& PropBag) override;
    void UserControl_WriteProperties(forms::PropertyBag& PropBag) override;
    void UserControl_Resize() override;

private:
    void createConstituents();
    void connectHandlers();

    void TitleBar_MouseDown(int Button, int Shift, float X, float Y);
    void lblCaption_MouseDown(int Button, int Shift, float X, float Y);
    void imgCross_MouseDown(int Button, int Shift, float X, float Y);
    void imgCross_MouseUp(int Button, int Shift, float X, float Y);
    void imgMinimize_MouseDown(int Button, int Shift, float X, float Y);
    void imgMinimize_MouseUp(int Button, int Shift, float X, float Y);
    void imgRightArrow_MouseDown(int Button, int Shift, float X, float Y);
    void imgRightArrow_MouseUp(int Button, int Shift, float X, float Y);
    void imgAlwaysOnTop_MouseUp(int Button, int Shift, float X, float Y);
    void tmrAnimate_Timer();

    void prcDragForm();
    void prcToggleOnTop();
    void prcMakeKeyButton(forms::Image* image);
    void prcShowFocusAround(forms::Image* image);
    void prcRefusePinWhereUnsupported();

    static constexpr std::int16_t kFalseValue = 0;

    // Constituents, front to back; TitleBar lies behind everything.
    forms::Timer* tmrAnimate = nullptr;
    forms::Image* imgMinimize = nullptr;
    forms::Image* imgAlwaysOnTop = nullptr;
    forms::Label* lblCaption = nullptr;
    forms::Image* imgRightArrow = nullptr;
    forms::Image* imgCross = nullptr;
    // The frame round the image button that has the keys; hidden otherwise.
    forms::Shape* shapeFocus = nullptr;
    forms::Label* TitleBar = nullptr;

    QString strCaption;
    std::int16_t bolSystrayButton = 0;
    std::int16_t bolAlwaysOnTopButton = 0;
    std::int16_t bolMinimizeButton = 0;
    std::int16_t bolOnTop = 0;

    std::int16_t intScreenWidth = 0;
    std::int16_t intScreenHeight = 0;
    std::int16_t intFormWidth = 0;
    std::int16_t intFormHeight = 0;
    std::int16_t intTick = 0;
};
