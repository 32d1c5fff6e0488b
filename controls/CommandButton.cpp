#include "controls/CommandButton.h"

#include "controls/Accessibility.h"
#include "controls/LeafAccessible.h"

#include "controls/Palette.h"
#include "platform/win32.h"

#include <QKeyEvent>

namespace {

const QString kCaptionProperty = QStringLiteral("Caption");
const QString kDefaultCaption = QStringLiteral("command button");

using Palette::kBlack;
using Palette::kDarkBlue;
using Palette::kGrey;
using Palette::kLightBlue;
using Palette::kWhite;

// The picture sits this far inside the frame on every side.
constexpr float kPictureInset = 45.0f;
// How far a press nudges the caption right and down.
constexpr float kPressOffset = 8.0f;
constexpr win32::DWORD kPauseMs = 10;

class FlatButtonAccessible : public LeafAccessible
{
public:
    explicit FlatButtonAccessible(CommandButton* button)
        : LeafAccessible(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return button()->Caption();
        }
        return LeafAccessible::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && widget()->isEnabled()) {
            button()->click();
        }
    }

private:
    CommandButton* button() const { return static_cast<CommandButton*>(widget()); }
};

QAccessibleInterface* makeAccessible(QObject* object)
{
    return new FlatButtonAccessible(static_cast<CommandButton*>(object));
}

} // namespace

CommandButton::CommandButton(QWidget* parent)
    : forms::UserControl(parent)
{
    Accessibility::registerInterface(staticMetaObject.className(), makeAccessible);
    buildConstituents();
    connectHandlers();
    // Tab reaches it; a click does not take the keys from the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    // The design size, left pending: Initialize comes first, then the host's own size (or, failing
    // that, this one when the button is first shown) brings the first Resize.
    resize(forms::twipsToPixels(2100), forms::twipsToPixels(765));
}

void CommandButton::buildConstituents()
{
    setBackColor(kBlack);

    Shape = new forms::Shape(this);
    Shape->Move(120, 120, 1815, 495);
    Shape->setBorderColor(kLightBlue);
    Shape->setBackColor(kLightBlue);

    Picture1 = new forms::PictureBox(this);
    Picture1->Move(240, 240, 1575, 255);
    Picture1->setBackColor(kBlack);
    Picture1->setBorderStyle(0);

    lblCaption = new forms::Label(Picture1);
    lblCaption->Move(0, 0, 1455, 225);
    lblCaption->setFont(Palette::kSmallFontName, Palette::kSmallFontSize);
    lblCaption->setForeColor(kWhite);
    lblCaption->setBackColor(kGrey);
    lblCaption->setBackStyle(0);
    lblCaption->setCaption(QStringLiteral("Command Button"));
    lblCaption->setAutoSize(true);
}

void CommandButton::connectHandlers()
{
    connect(this, &forms::Control::MouseMove, this, &CommandButton::UserControl_MouseMove);
    connect(Picture1, &forms::Control::MouseDown, this, &CommandButton::Picture1_MouseDown);
    connect(Picture1, &forms::Control::MouseMove, this, &CommandButton::Picture1_MouseMove);
    connect(Picture1, &forms::Control::MouseUp, this, &CommandButton::Picture1_MouseUp);
    connect(lblCaption, &forms::Control::MouseDown, this, &CommandButton::lblCaption_MouseDown);
    connect(lblCaption, &forms::Control::MouseMove, this, &CommandButton::lblCaption_MouseMove);
    connect(lblCaption, &forms::Control::MouseUp, this, &CommandButton::lblCaption_MouseUp);
    connect(this, &forms::Control::GotFocus, this, [this] { prcShowFocus(true); });
    connect(this, &forms::Control::LostFocus, this, [this] { prcShowFocus(false); });
}

void CommandButton::prcShowFocus(bool bolFocused)
{
    const std::uint32_t lngOutline = bolFocused ? Palette::kFocusMark : kLightBlue;
    Shape->setBorderColor(lngOutline);
    Shape->setBackColor(lngOutline);
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Enter and the other chords belong to the window; a held key clicks once.
    const Qt::KeyboardModifiers chord = event->modifiers() & ~Qt::KeypadModifier;
    const bool bolClickKey = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter;
    if (!bolClickKey || chord != Qt::NoModifier) {
        forms::UserControl::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) {
        click();
    }
}

void CommandButton::click()
{
    emit Click();
}

QString CommandButton::Caption() const
{
    return strCaption;
}

void CommandButton::setCaption(QString New_Value)
{
    if (New_Value != strCaption) {
        ++lngCaptionChanges;
    }
    strCaption = New_Value;
    PropertyChanged(kCaptionProperty);
    lblCaption->setCaption(strCaption);
    UserControl_Resize();
    // "Send Mail" turns into "Stop" while a send runs: a screen reader says so.
    Accessibility::announceName(this);
}

void CommandButton::UserControl_Initialize()
{
    lngNormalColor = kBlack;
    lngPressedColor = kLightBlue;
    lngHoverColor = kDarkBlue;
}

void CommandButton::UserControl_InitProperties()
{
    // The caption label keeps its design text until the caption is written.
    strCaption = kDefaultCaption;
}

void CommandButton::UserControl_ReadProperties(forms::PropertyBag& PropBag)
{
    strCaption = PropBag.ReadProperty(kCaptionProperty, kDefaultCaption).toString();
    lblCaption->setCaption(strCaption);
    UserControl_Resize();
}

void CommandButton::UserControl_WriteProperties(forms::PropertyBag& PropBag)
{
    PropBag.WriteProperty(kCaptionProperty, strCaption, kDefaultCaption);
}

void CommandButton::UserControl_Resize()
{
    Shape->Move(0, 0, Width(), Height());
    Picture1->Move(Shape->Left() + kPictureInset, Shape->Top() + kPictureInset,
                   Shape->Width() - 2 * kPictureInset, Shape->Height() - 2 * kPictureInset);
    // Centred on the whole button: the label lives in the picture, which is inset by 45 twips.
    lblCaption->setTop(float((double(Shape->Height()) - double(lblCaption->Height())) / 2.0
                             - double(kPictureInset)));
    lblCaption->setLeft(float((double(Shape->Width()) - double(lblCaption->Width())) / 2.0
                              - double(kPictureInset)));
}

// Every mouse button presses and releases the button; the button and shift codes are ignored.

void CommandButton::UserControl_MouseMove(int, int, float X, float Y)
{
    prcTrackMouse(X, Y);
}

void CommandButton::Picture1_MouseDown(int, int, float X, float Y)
{
    prcPressButton(Picture1->Left() + X, Picture1->Top() + Y);
}

void CommandButton::Picture1_MouseMove(int, int, float X, float Y)
{
    prcTrackMouse(X, Y);
}

void CommandButton::Picture1_MouseUp(int, int, float, float)
{
    prcReleaseButton();
}

void CommandButton::lblCaption_MouseDown(int, int, float X, float Y)
{
    prcPressButton(Picture1->Left() + lblCaption->Left() + X, Picture1->Top() + lblCaption->Top() + Y);
}

void CommandButton::lblCaption_MouseMove(int, int, float X, float Y)
{
    prcTrackMouse(X, Y);
}

void CommandButton::lblCaption_MouseUp(int, int, float, float)
{
    prcReleaseButton();
}

void CommandButton::prcPressButton(float sngX, float sngY)
{
    lngCaptionChangesAtPress = lngCaptionChanges;
    // A press inside the button is a press over it, whether or not a move came first: a second
    // click where the first left the pointer (or where a window that opened and closed left it)
    // counts. A press outside (a second mouse button while the first is held elsewhere) does not.
    if (prcInside(sngX, sngY)) {
        bolMouseOver = forms::True;
    }
    Picture1->setBackColor(lngPressedColor);
    lblCaption->setTop(lblCaption->Top() + kPressOffset);
    lblCaption->setLeft(lblCaption->Left() + kPressOffset);
}

void CommandButton::prcReleaseButton()
{
    win32::Sleep(kPauseMs);
    // Pending messages run here, this button's own handlers and a send's notifications included.
    win32::DoEvents();
    win32::SetCapture(Picture1->hWnd());
    UserControl_Resize();
    Picture1->setBackColor(lngHoverColor);
    // A caption that changed while the button was held names another action than the one pressed.
    const bool bolSameCaption = lngCaptionChanges == lngCaptionChangesAtPress;
    if (bolMouseOver == forms::True && bolSameCaption) {
        emit Click();
    }
    bolMouseOver = forms::False;
}

bool CommandButton::prcInside(float sngX, float sngY) const
{
    // Strict tests: a point on an edge is inside.
    const float W = Width();
    const float H = Height();
    return !(sngX < 0 || sngY < 0 || sngX > W || sngY > H);
}

void CommandButton::prcTrackMouse(float sngX, float sngY)
{
    if (bolMouseOver != forms::True) {
        Picture1->setBackColor(lngHoverColor);
        bolMouseOver = forms::True;
        // Moves keep arriving at the picture after the pointer has left the button.
        win32::SetCapture(Picture1->hWnd());
        return;
    }
    if (prcInside(sngX, sngY)) {
        return;
    }
    win32::Sleep(kPauseMs);
    win32::DoEvents();
    Picture1->setBackColor(lngNormalColor);
    bolMouseOver = forms::False;
    win32::ReleaseCapture();
}
