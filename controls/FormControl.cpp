#include "controls/FormControl.h"

#include "controls/Accessibility.h"
#include "controls/LeafAccessible.h"

#include "controls/Palette.h"
#include "platform/forms/image.h"
#include "platform/forms/label.h"
#include "platform/forms/shape.h"
#include "platform/forms/timer.h"
#include "platform/forms/units.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace {

const QString kDefaultCaption = QStringLiteral("Sample form control by TAMBERLYN");
constexpr std::int16_t kTrue = forms::True;
constexpr std::int16_t kFalse = forms::False;

constexpr int kButtonRight = 2;

// A stored switch may come back as a bool, a number or a text; anything non-zero is True.
std::int16_t truthOf(const QVariant& value)
{
    return forms::toTruth(value.toBool());
}

QVariant storedTruth(std::int16_t value)
{
    return QVariant::fromValue<std::int16_t>(value);
}

// The title bar's pin (a toggle) and cross, pictures that work as buttons.
class TitleButtonAccessible : public LeafAccessible
{
public:
    TitleButtonAccessible(forms::Image* image, FormControl* bar)
        : LeafAccessible(image, QAccessible::Button)
        , m_bar(bar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return isPin() ? QStringLiteral("Always On Top") : QStringLiteral("Close");
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        if (isPin()) {
            s.checkable = true;
            s.checked = m_bar->isOnTop();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        return isPin() ? QStringList{pressAction(), toggleAction()} : QStringList{pressAction()};
    }
    void doAction(const QString& actionName) override
    {
        if ((actionName == pressAction() || actionName == toggleAction()) && widget()->isEnabled()) {
            m_bar->clickButton(widget());
        }
    }

private:
    bool isPin() const { return widget() == m_bar->pinButton(); }

    FormControl* m_bar;
};

// The bar's own pin and cross; every other picture is left to Qt.
QAccessibleInterface* makeTitleButtonAccessible(QObject* object)
{
    auto* image = static_cast<forms::Image*>(object);
    auto* bar = qobject_cast<FormControl*>(image->parentWidget());
    if (bar != nullptr && (image == bar->pinButton() || image == bar->closeButton())) {
        return new TitleButtonAccessible(image, bar);
    }
    return nullptr;
}

} // namespace

FormControl::FormControl(QWidget* parent)
    : forms::UserControl(parent)
{
    Accessibility::registerInterface(forms::Image::staticMetaObject.className(), makeTitleButtonAccessible);
    setBackColor(Palette::kBlack);
    createConstituents();
    connectHandlers();
    // The design size, left pending: Initialize and the properties come first, then the host's own
    // size (the same one included, or this one when the bar is first shown) brings the first Resize,
    // which lays the bar out 390 twips high.
    resize(forms::twipsToPixels(6390), forms::twipsToPixels(915));
}

void FormControl::createConstituents()
{
    // Created front to back: each windowless object goes behind those made before it.
    tmrAnimate = new forms::Timer(this);
    tmrAnimate->setObjectName(QStringLiteral("tmrAnimate"));
    tmrAnimate->setEnabled(false);
    tmrAnimate->setInterval(5);

    imgMinimize = new forms::Image(this);
    imgMinimize->setObjectName(QStringLiteral("imgMinimize"));
    imgMinimize->setPicture(QStringLiteral(":/glyphs/minimize.gif"));
    imgMinimize->Move(5640, 120);
    imgMinimize->setToolTipText(QStringLiteral("Minimize"));

    imgAlwaysOnTop = new forms::Image(this);
    imgAlwaysOnTop->setObjectName(QStringLiteral("imgAlwaysOnTop"));
    imgAlwaysOnTop->setPicture(QStringLiteral(":/glyphs/alwaysontop.gif"));
    imgAlwaysOnTop->Move(480, 120);
    imgAlwaysOnTop->setToolTipText(QStringLiteral("Always On Top"));

    lblCaption = new forms::Label(this);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    lblCaption->Move(1320, 0, 3750, 255);
    lblCaption->setForeColor(Palette::kWhite);
    lblCaption->setBackStyle(0);
    lblCaption->setFont(QStringLiteral("Arial"), 11.25f, false, 0);
    lblCaption->setCaption(QStringLiteral("Sample form Control By Tamberlyn"));
    lblCaption->setAutoSize(true);

    imgRightArrow = new forms::Image(this);
    imgRightArrow->setObjectName(QStringLiteral("imgRightArrow"));
    imgRightArrow->setPicture(QStringLiteral(":/glyphs/rightarrow.gif"));
    imgRightArrow->Move(240, 120);
    imgRightArrow->setToolTipText(QStringLiteral("Show In Systray"));

    imgCross = new forms::Image(this);
    imgCross->setObjectName(QStringLiteral("imgCross"));
    imgCross->setPicture(QStringLiteral(":/glyphs/cross.gif"));
    imgCross->Move(6000, 120);
    imgCross->setToolTipText(QStringLiteral("Close"));

    // Behind the images, in front of the strip.
    shapeFocus = new forms::Shape(this);
    shapeFocus->setObjectName(QStringLiteral("shapeFocus"));
    shapeFocus->setBorderColor(Palette::kTitleFocusMark);
    shapeFocus->setBorderStyle(1);
    shapeFocus->setBorderWidth(1);
    shapeFocus->setBackStyle(0);
    shapeFocus->setVisible(false);

    TitleBar = new forms::Label(this);
    TitleBar->setObjectName(QStringLiteral("TitleBar"));
    TitleBar->Move(0, 0, 6375, 375);
    TitleBar->setBackColor(Palette::kTitleBlue);
    TitleBar->setBackStyle(1);
    TitleBar->setForeColor(forms::kSysWindowText);
    TitleBar->setAutoSize(false);
}

void FormControl::connectHandlers()
{
    connect(TitleBar, &forms::Control::MouseDown, this, &FormControl::TitleBar_MouseDown);
    connect(lblCaption, &forms::Control::MouseDown, this, &FormControl::lblCaption_MouseDown);
    connect(imgCross, &forms::Control::MouseDown, this, &FormControl::imgCross_MouseDown);
    connect(imgCross, &forms::Control::MouseUp, this, &FormControl::imgCross_MouseUp);
    connect(imgMinimize, &forms::Control::MouseDown, this, &FormControl::imgMinimize_MouseDown);
    connect(imgMinimize, &forms::Control::MouseUp, this, &FormControl::imgMinimize_MouseUp);
    connect(imgRightArrow, &forms::Control::MouseDown, this, &FormControl::imgRightArrow_MouseDown);
    connect(imgRightArrow, &forms::Control::MouseUp, this, &FormControl::imgRightArrow_MouseUp);
    connect(imgAlwaysOnTop, &forms::Control::MouseUp, this, &FormControl::imgAlwaysOnTop_MouseUp);
    connect(tmrAnimate, &forms::Timer::Tick, this, &FormControl::tmrAnimate_Timer);
    prcMakeKeyButton(imgAlwaysOnTop);
    prcMakeKeyButton(imgCross);
    prcRefusePinWhereUnsupported();
}

// --- The keys -----------------------------------------------------------------------------------

QWidget* FormControl::pinButton() const
{
    return imgAlwaysOnTop;
}

QWidget* FormControl::closeButton() const
{
    return imgCross;
}

void FormControl::prcMakeKeyButton(forms::Image* image)
{
    image->setFocusPolicy(Qt::TabFocus);
    image->installEventFilter(this);
}

bool FormControl::canKeepAbove(const QString& strPlatform)
{
    // A Wayland compositor decides the stacking itself and Qt passes the hint on to no one: a pin
    // that changed its picture there would promise what does not happen.
    return !strPlatform.startsWith(QLatin1String("wayland"));
}

void FormControl::prcRefusePinWhereUnsupported()
{
    if (canKeepAbove(QGuiApplication::platformName())) {
        return;
    }
    imgAlwaysOnTop->setEnabled(false);
    imgAlwaysOnTop->setToolTipText(
        QStringLiteral("Always On Top is not available: this desktop does not let a program keep its window above others"));
}

bool FormControl::eventFilter(QObject* watched, QEvent* event)
{
    auto* image = watched == imgAlwaysOnTop ? imgAlwaysOnTop : watched == imgCross ? imgCross : nullptr;
    if (image == nullptr) {
        return forms::UserControl::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::FocusIn:
        prcShowFocusAround(image);
        break;
    case QEvent::FocusOut:
        shapeFocus->setVisible(false);
        break;
    case QEvent::Move:
        // The pin moves when pressed; the mark follows it.
        if (image->hasFocus()) {
            prcShowFocusAround(image);
        }
        break;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool bolClickKey
            = key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (bolClickKey && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat()) {
                clickButton(image);
            }
            return true;
        }
        break;
    }
    default:
        break;
    }
    return forms::UserControl::eventFilter(watched, event);
}

void FormControl::prcShowFocusAround(forms::Image* image)
{
    // Two pixels clear of the glyph on every side.
    shapeFocus->Move(image->Left() - 30, image->Top() - 30, image->Width() + 60, image->Height() + 60);
    shapeFocus->setVisible(true);
}

void FormControl::clickButton(QWidget* button)
{
    if (button == imgCross) {
        emit FormClose();
    } else if (button == imgAlwaysOnTop && imgAlwaysOnTop->isEnabled()) {
        prcToggleOnTop();
    }
}

// --- Properties ---------------------------------------------------------------------------------

QString FormControl::Caption() const
{
    return strCaption;
}

void FormControl::setCaption(QString New_Value)
{
    strCaption = New_Value;
    PropertyChanged(QStringLiteral("Caption"));
    lblCaption->setCaption(strCaption);
    UserControl_Resize();
}

std::int16_t FormControl::Systray_Button() const
{
    return bolSystrayButton;
}

void FormControl::setSystray_Button(std::int16_t New_Value)
{
    bolSystrayButton = New_Value;
    PropertyChanged(QStringLiteral("Systray_Button"));
    imgRightArrow->setVisible(bolSystrayButton != kFalse);
}

std::int16_t FormControl::AlwaysOnTop_Button() const
{
    return bolAlwaysOnTopButton;
}

void FormControl::setAlwaysOnTop_Button(std::int16_t New_Value)
{
    bolAlwaysOnTopButton = New_Value;
    PropertyChanged(QStringLiteral("AlwaysOnTop_Button"));
    imgAlwaysOnTop->setVisible(bolAlwaysOnTopButton != kFalse);
}

std::int16_t FormControl::Minimize_Button() const
{
    return bolMinimizeButton;
}

void FormControl::setMinimize_Button(std::int16_t New_Value)
{
    bolMinimizeButton = New_Value;
    PropertyChanged(QStringLiteral("Minimize_Button"));
    imgMinimize->setVisible(bolMinimizeButton != kFalse);
}

// --- Lifecycle ----------------------------------------------------------------------------------

void FormControl::UserControl_Initialize()
{
    strCaption = kDefaultCaption;
    bolSystrayButton = kFalse;
    bolAlwaysOnTopButton = kTrue;
    bolMinimizeButton = kTrue;
}

void FormControl::UserControl_ReadProperties(forms::PropertyBag& PropBag)
{
    strCaption = PropBag.ReadProperty(QStringLiteral("Caption"), kDefaultCaption).toString();
    bolSystrayButton
        = truthOf(PropBag.ReadProperty(QStringLiteral("Systray_Button"), storedTruth(kFalse)));
    bolAlwaysOnTopButton
        = truthOf(PropBag.ReadProperty(QStringLiteral("AlwaysOnTop_Button"), storedTruth(kTrue)));
    bolMinimizeButton
        = truthOf(PropBag.ReadProperty(QStringLiteral("Minimize_Button"), storedTruth(kTrue)));

    imgRightArrow->setVisible(bolSystrayButton != kFalse);
    imgAlwaysOnTop->setVisible(bolAlwaysOnTopButton != kFalse);
    imgMinimize->setVisible(bolMinimizeButton != kFalse);
    // The label keeps its place until the host's next Resize lays it out.
    lblCaption->setCaption(strCaption);
}

void FormControl::UserControl_WriteProperties(forms::PropertyBag& PropBag)
{
    PropBag.WriteProperty(QStringLiteral("Caption"), strCaption, kDefaultCaption);
    PropBag.WriteProperty(QStringLiteral("Systray_Button"), storedTruth(bolSystrayButton),
                          storedTruth(kFalse));
    PropBag.WriteProperty(QStringLiteral("AlwaysOnTop_Button"), storedTruth(bolAlwaysOnTopButton),
                          storedTruth(kTrue));
    PropBag.WriteProperty(QStringLiteral("Minimize_Button"), storedTruth(bolMinimizeButton),
                          storedTruth(kTrue));
}

// The layout depends only on the width and the caption label's size, so a nested pass raised by
// setting the height changes nothing.
void FormControl::UserControl_Resize()
{
    TitleBar->Move(45, 45, Width() - 90, 300);
    imgCross->Move(Width() - 350, 90);
    imgMinimize->Move(Width() - 580, 90);
    // A layout puts the pin at its resting place whatever the always-on-top state.
    imgAlwaysOnTop->Move(150, 120);
    imgRightArrow->Move(450, 130);
    setHeight(TitleBar->Height() + 90);
    // Centred over a span from the control's own left edge, as wide as the bar.
    const double left = (double(TitleBar->Width()) - double(lblCaption->Width())) / 2;
    const double top = ((double(TitleBar->Height()) - double(lblCaption->Height())) + 90) / 2 - 7;
    lblCaption->Move(float(left), float(top));
}

// --- Moving the window --------------------------------------------------------------------------

void FormControl::TitleBar_MouseDown(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    prcDragForm();
}

void FormControl::lblCaption_MouseDown(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    prcDragForm();
}

// Hands the press over to the window system as a press on the owner's own caption, so it moves the
// window. Showing the contents while dragging is switched on first, every time.
void FormControl::prcDragForm()
{
    win32::ReleaseCapture();
    win32::SystemParametersInfoA(win32::SPI_SETDRAGFULLWINDOWS, 1, nullptr, win32::SPIF_SENDCHANGE);
    win32::SendMessageA(ContainerHwnd(), win32::WM_NCLBUTTONDOWN, win32::HTCAPTION, 0);
}

// --- Image buttons ------------------------------------------------------------------------------

void FormControl::imgCross_MouseDown(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    imgCross->Move(Width() - 300, 120);
}

void FormControl::imgCross_MouseUp(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    imgCross->Move(Width() - 350, 90);
    emit FormClose();
}

void FormControl::imgMinimize_MouseDown(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    imgMinimize->Move(Width() - 530, 120);
}

void FormControl::imgMinimize_MouseUp(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    imgMinimize->Move(Width() - 580, 90);
    emit FormMinimize();
}

void FormControl::imgRightArrow_MouseDown(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    imgRightArrow->Move(490, 190);
}

void FormControl::imgRightArrow_MouseUp(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    if (Button == kButtonRight) {
        return;
    }
    // The tray request goes out while the arrow still looks pressed.
    emit FormShowInTray();
    imgRightArrow->Move(450, 130);
}

// --- Always on top ------------------------------------------------------------------------------

void FormControl::imgAlwaysOnTop_MouseUp(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    Q_UNUSED(X);
    Q_UNUSED(Y);
    prcToggleOnTop();
}

void FormControl::AlwaysOnTop()
{
    prcToggleOnTop();
}

// The pin sits pressed while the window is topmost. The state flips whatever SetWindowPos returns.
void FormControl::prcToggleOnTop()
{
    const win32::UINT flags = win32::SWP_NOSIZE | win32::SWP_NOMOVE;
    if (bolOnTop == kFalse) {
        imgAlwaysOnTop->Move(190, 160);
        win32::SetWindowPos(ContainerHwnd(), win32::HWND_TOPMOST, 0, 0, 0, 0, flags);
    } else {
        imgAlwaysOnTop->Move(150, 120);
        win32::SetWindowPos(ContainerHwnd(), win32::HWND_NOTOPMOST, 0, 0, 0, 0, flags);
    }
    bolOnTop = std::int16_t(~bolOnTop);
    Accessibility::announceChecked(imgAlwaysOnTop);
}

// --- Device size and the open animation ---------------------------------------------------------

void FormControl::prcGetVideoCaps(const win32::HDC& hdc, win32::LONG& XResolution,
                                  win32::LONG& YResolution)
{
    XResolution = win32::GetDeviceCaps(hdc, win32::HORZRES);
    YResolution = win32::GetDeviceCaps(hdc, win32::VERTRES);
}

void FormControl::AnimateForm(const std::int16_t& intWidth, const std::int16_t& intHeight)
{
    intScreenWidth = std::int16_t(win32::GetSystemMetrics(win32::SM_CXSCREEN));
    intScreenHeight = std::int16_t(win32::GetSystemMetrics(win32::SM_CYSCREEN));

    // Collapsed to the screen's centre; the show command stays 0.
    win32::WINDOWPLACEMENT placement{};
    placement.length = sizeof(win32::WINDOWPLACEMENT);
    placement.rcNormalPosition.left = forms::roundHalfEven(intScreenWidth / 2.0);
    placement.rcNormalPosition.top = forms::roundHalfEven(intScreenHeight / 2.0);
    placement.rcNormalPosition.right = forms::roundHalfEven(intScreenWidth / 2.0);
    placement.rcNormalPosition.bottom = forms::roundHalfEven(intScreenHeight / 2.0);
    win32::SetWindowPlacement(ContainerHwnd(), &placement);

    intFormWidth = std::int16_t(forms::roundHalfEven(intWidth / 15.0));
    intFormHeight = std::int16_t(forms::roundHalfEven(intHeight / 15.0));
    tmrAnimate->setEnabled(true);
}

// One step: 8 pixels more on each side, the height in proportion, until the step whose number
// passes a sixteenth of the target width puts the exact target rectangle.
void FormControl::tmrAnimate_Timer()
{
    intTick = std::int16_t(intTick + 1);
    const std::int16_t n = intTick;

    win32::WINDOWPLACEMENT placement{};
    placement.length = sizeof(win32::WINDOWPLACEMENT);
    win32::GetWindowPlacement(ContainerHwnd(), &placement);

    const double cx = intScreenWidth / 2.0;
    const double cy = intScreenHeight / 2.0;
    // A target of no width has no ratio; its first step is the last and puts the final rectangle.
    const double r = intFormWidth != 0 ? double(intFormHeight) / double(intFormWidth) : 0.0;
    const std::int16_t offset = std::int16_t(n * 8);
    win32::RECT& rect = placement.rcNormalPosition;
    rect.left = forms::roundHalfEven(cx - offset);
    rect.right = forms::roundHalfEven(cx + offset);
    rect.top = forms::roundHalfEven(cy - (n * r) * 8);
    rect.bottom = forms::roundHalfEven(cy + (n * r) * 8);

    if (n > intFormWidth / 16.0 - 1) {
        rect.right = forms::roundHalfEven(cx + intFormWidth / 2.0);
        rect.bottom = forms::roundHalfEven(cy + intFormHeight / 2.0);
        rect.left = forms::roundHalfEven(cx - intFormWidth / 2.0);
        rect.top = forms::roundHalfEven(cy - intFormHeight / 2.0);
        tmrAnimate->setEnabled(false);
        intTick = 0;
    }

    win32::SetWindowPlacement(ContainerHwnd(), &placement);
}
