#include "controls/TextBox.h"

#include "controls/Accessibility.h"
#include "controls/Palette.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/shape.h"
#include "platform/win32.h"

namespace {

constexpr std::int16_t kKeyEnter = 13;
constexpr float kFieldHeight = 330;
// The inner box sits this far inside the frame on the left and on the top; twice as much is taken
// off the frame's width and height, so it keeps the same margin on the right and at the bottom.
constexpr float kInnerLeftMargin = 80;
constexpr float kInnerTopMargin = 60;
constexpr std::uint32_t kLeaveDelay = 50;

const QString kDefaultText = QStringLiteral("text box");

} // namespace

TextBox::TextBox(QWidget* parent)
    : forms::UserControl(parent)
{
    // A locked field is told to a screen reader by the program's own description.
    Accessibility::install();
    prcBuildConstituents();
}

TextBox::~TextBox()
{
    // The inner box outlives this part of the object while QWidget deletes its children, and a
    // focused box reports its loss of focus then: no handler of ours may run on a half-destroyed
    // field.
    InnerTextBox->disconnect(this);
}

void TextBox::prcBuildConstituents()
{
    // The design-time layout. The surface's design size is left pending, so the host's own size
    // (or, failing that, this one when the field is first shown) brings the first Resize, after
    // Initialize and the properties.
    resize(forms::twipsToPixels(2760), forms::twipsToPixels(675));
    setBackColor(Palette::kBlack);

    Shape = new forms::Shape(this);
    Shape->Move(120, 120, 2535, 495);
    Shape->setBorderColor(Palette::kGrey);

    InnerTextBox = new forms::EditBox(this);
    InnerTextBox->Move(240, 240, 2295, 285);
    InnerTextBox->setBackColor(Palette::kFieldGrey);
    InnerTextBox->setForeColor(Palette::kWhite);
    InnerTextBox->setBorderStyle(0);
    InnerTextBox->setFont(Palette::kSmallFontName, Palette::kSmallFontSize);
    InnerTextBox->setText(QStringLiteral("Text Box"));

    // Focus given to the field goes on to the inner box; a proxy (not a SetFocus from the surface's
    // focus handler) keeps Shift+Tab able to leave the field backwards.
    setFocusProxy(InnerTextBox);

    // Connected after the design text is in place, so building the field raises no Change.
    connect(InnerTextBox, &forms::EditBox::KeyPress, this, &TextBox::TextBox_KeyPress);
    connect(InnerTextBox, &forms::EditBox::Change, this, &TextBox::TextBox_Change);
    connect(InnerTextBox, &forms::EditBox::GotFocus, this, &TextBox::TextBox_GotFocus);
    connect(InnerTextBox, &forms::EditBox::LostFocus, this, &TextBox::TextBox_LostFocus);
    connect(InnerTextBox, &forms::EditBox::MouseMove, this, &TextBox::TextBox_MouseMove);
    connect(this, &forms::Control::GotFocus, this, &TextBox::UserControl_GotFocus);
    connect(this, &forms::Control::LostFocus, this, &TextBox::UserControl_LostFocus);
    connect(this, &forms::Control::MouseMove, this, &TextBox::UserControl_MouseMove);
}

QString TextBox::Text() const
{
    return m_secret ? InnerTextBox->Text() : strText;
}

void TextBox::setText(const QString& New_Value)
{
    if (!m_secret) {
        strText = New_Value;
    }
    PropertyChanged(QStringLiteral("Text"));
    // The inner box reports the change, and TextBox_Change reads the text back and raises Change.
    InnerTextBox->setText(New_Value);
}

void TextBox::setSecret(bool on)
{
    m_secret = on;
    InnerTextBox->setSecret(on);
    // A copy held here would share the inner box's characters, and outlive them unwiped when the
    // box's text next changes.
    if (on) {
        strText = QString();
    } else {
        strText = InnerTextBox->Text();
    }
}

std::int16_t TextBox::MaxLength() const
{
    return intMaxLength;
}

void TextBox::setMaxLength(std::int16_t New_Value)
{
    intMaxLength = New_Value;
    PropertyChanged(QStringLiteral("MaxLength"));
    InnerTextBox->setMaxLength(int(intMaxLength));
}

std::int16_t TextBox::Enabled() const
{
    return bolEnabled;
}

void TextBox::setEnabled(bool New_Value)
{
    bolEnabled = forms::toTruth(New_Value);
    PropertyChanged(QStringLiteral("Enabled"));
    // Locked, not disabled: the field still takes the focus and lights up.
    prcLock(std::int16_t(~bolEnabled) != 0);
}

void TextBox::prcLock(bool bolLocked)
{
    const bool bolChanged = bolLocked != InnerTextBox->Locked();
    InnerTextBox->setLocked(bolLocked);
    prcShowLock();
    if (bolChanged) {
        // A screen reader hears it as read-only, and no longer as editable (or the other way round).
        Accessibility::lockChanged(InnerTextBox->editor());
    }
}

void TextBox::prcShowLock()
{
    const bool bolLocked = InnerTextBox->Locked();
    Shape->setBorderColor(bolLocked ? Palette::kLockedFrame : Palette::kGrey);
    // On the highlight the text stays white, where dimmed it would not read.
    const bool bolLit = BackColor() == lngHighlightColor;
    InnerTextBox->setForeColor(bolLocked && !bolLit ? Palette::kLockedText : Palette::kWhite);
}

void TextBox::ShowNormal()
{
    prcApplyColor(lngNormalColor);
}

void TextBox::prcApplyColor(std::uint32_t lngColor)
{
    InnerTextBox->setBackColor(lngColor);
    setBackColor(lngColor);
    prcShowLock();
}

void TextBox::UserControl_Initialize()
{
    lngHighlightColor = Palette::kHighlight;
    lngNormalColor = Palette::kBlack;
    prcApplyColor(lngNormalColor);
}

void TextBox::UserControl_InitProperties()
{
    // A field new on a window keeps showing its design text until Text is written.
    strText = kDefaultText;
    bolEnabled = forms::True;
    intMaxLength = 0;
}

void TextBox::UserControl_ReadProperties(forms::PropertyBag& PropBag)
{
    strText = PropBag.ReadProperty(QStringLiteral("Text"), kDefaultText).toString();
    bolEnabled = forms::toTruth(PropBag.ReadProperty(QStringLiteral("Enabled"), int(forms::True)).toBool());
    intMaxLength = std::int16_t(PropBag.ReadProperty(QStringLiteral("MaxLength"), 0).toInt());

    InnerTextBox->setText(strText);
    prcLock(std::int16_t(~bolEnabled) != 0);
    InnerTextBox->setMaxLength(int(intMaxLength));
}

void TextBox::UserControl_WriteProperties(forms::PropertyBag& PropBag)
{
    PropBag.WriteProperty(QStringLiteral("Text"), strText, kDefaultText);
    PropBag.WriteProperty(QStringLiteral("Enabled"), int(bolEnabled), int(forms::True));
    PropBag.WriteProperty(QStringLiteral("MaxLength"), int(intMaxLength), 0);
}

void TextBox::UserControl_Resize()
{
    // The field is one line high whatever height the window gives it. Setting the height brings a
    // nested Resize, which finds 330 already and lays out the same.
    setHeight(kFieldHeight);
    Shape->Move(0, 0, Width(), Height());
    InnerTextBox->Move(Shape->Left() + kInnerLeftMargin, Shape->Top() + kInnerTopMargin,
                       Shape->Width() - 2 * kInnerLeftMargin, Shape->Height() - 2 * kInnerTopMargin);
}

void TextBox::TextBox_KeyPress(std::int16_t& KeyAscii)
{
    if (bolEnabled != forms::True) {
        // The locked box keeps its text; the key goes on untouched.
        return;
    }
    emit KeyPressed(KeyAscii);
    if (KeyAscii == kKeyEnter) {
        emit EnterPressed();
        KeyAscii = 0;
    }
}

void TextBox::TextBox_Change()
{
    // Typing changes Text too, but only a write of the property marks it changed.
    if (!m_secret) {
        strText = InnerTextBox->Text();
    }
    emit Change();
}

void TextBox::TextBox_GotFocus()
{
    bolHasFocus = forms::True;
    prcApplyColor(lngHighlightColor);
    if (bolEnabled == forms::True) {
        emit FocusReceived();
    }
}

void TextBox::TextBox_LostFocus()
{
    bolHasFocus = forms::False;
    prcApplyColor(lngNormalColor);
    bolMouseOver = forms::False;
    win32::ReleaseCapture();
}

void TextBox::TextBox_MouseMove(int Button, int Shift, float X, float Y)
{
    // The inner box's own coordinates go on as they are.
    UserControl_MouseMove(Button, Shift, X, Y);
}

void TextBox::UserControl_GotFocus()
{
    InnerTextBox->SetFocus();
}

void TextBox::UserControl_LostFocus()
{
    bolHasFocus = forms::False;
    prcApplyColor(lngNormalColor);
}

void TextBox::UserControl_MouseMove(int Button, int Shift, float X, float Y)
{
    Q_UNUSED(Button);
    Q_UNUSED(Shift);
    if (bolMouseOver != forms::True) {
        prcApplyColor(lngHighlightColor);
        bolMouseOver = forms::True;
        // Pointer moves keep arriving at the surface after the pointer has left it, so the leave
        // test below can see them.
        win32::SetCapture(hWnd());
        return;
    }
    // A point on an edge counts as inside.
    const bool bolOutside = X < 0 || Y < 0 || X > Width() || Y > Height();
    if (bolOutside && bolHasFocus != forms::True) {
        win32::Sleep(kLeaveDelay);
        prcApplyColor(lngNormalColor);
        bolMouseOver = forms::False;
        win32::ReleaseCapture();
    }
}

int TextBox::textBaseline() const
{
    const int inner = InnerTextBox->textBaseline();
    return inner < 0 ? -1 : InnerTextBox->y() + inner;
}
