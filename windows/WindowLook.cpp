#include "windows/WindowLook.h"

#include "controls/CommandButton.h"
#include "controls/FormControl.h"
#include "controls/Palette.h"
#include "controls/TextBox.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/property_bag.h"
#include "platform/forms/shape.h"
#include "platform/forms/units.h"
#include "platform/win32.h"
#include "send/SendWords.h"
#include "windows/pictures.h"

#include <QSaveFile>

namespace WindowLook {

void dress(forms::Form& form, const QString& strCaption, float sngWidth, float sngHeight)
{
    form.setCaption(strCaption);
    form.setBackColor(kBlack);
    form.setShowInTaskbar(false);
    form.setIcon(pictures::icon());
    form.setWidth(sngWidth);
    form.setHeight(sngHeight);
}

FormControl* newTitleBar(forms::Form& form)
{
    auto* bar = new FormControl(&form);
    bar->setObjectName(QStringLiteral("FormControl1"));
    // A secondary window goes with the compose window: no pin and no minimize of its own.
    forms::PropertyBag layout{{QStringLiteral("caption"), form.Caption()},
                              {QStringLiteral("alwaysontop_button"), false},
                              {QStringLiteral("minimize_button"), false}};
    bar->buildFromLayout(layout);
    bar->Move(0, 0, form.Width() - 345, 390);
    return bar;
}

CommandButton* newButton(QWidget* parent, const QString& strCaption, float sngLeft, float sngTop,
                         float sngWidth, float sngHeight)
{
    auto* button = new CommandButton(parent);
    forms::PropertyBag layout{{QStringLiteral("caption"), strCaption}};
    button->buildFromLayout(layout);
    button->Move(sngLeft, sngTop, sngWidth, sngHeight);
    return button;
}

TextBox* newField(QWidget* parent, float sngLeft, float sngTop, float sngWidth)
{
    auto* field = new TextBox(parent);
    forms::PropertyBag layout{{QStringLiteral("text"), QString()}};
    field->buildFromLayout(layout);
    field->Move(sngLeft, sngTop, sngWidth, kFieldHeight);
    return field;
}

forms::Label* newLabel(QWidget* parent, const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                       int intAlignment)
{
    auto* label = new forms::Label(parent);
    label->setAutoSize(false);
    label->setBackStyle(1);
    label->setBackColor(kBlack);
    label->setForeColor(kWhite);
    label->setBorderStyle(0);
    label->setFont(kFontName, kFontSize);
    label->setAlignment(intAlignment);
    label->Move(sngLeft, sngTop, sngWidth, 255);
    label->setCaption(strCaption);
    return label;
}

forms::Shape* newFrame(QWidget* parent)
{
    auto* shape = new forms::Shape(parent);
    shape->setObjectName(QStringLiteral("shapeBorder"));
    shape->setBorderColor(kGrey);
    shape->setBorderStyle(1);
    shape->setBorderWidth(2);
    shape->setBackStyle(0);
    return shape;
}

void fitChrome(forms::Form& form, FormControl* titleBar, forms::Shape* frame)
{
    frame->Move(15, 15, form.Width() - 30, form.Height() - 30);
    titleBar->setLeft(0);
    titleBar->setWidth(form.Width() - 10);
}

void darkText(QWidget* view)
{
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, forms::toQColor(Palette::kBlack));
    palette.setColor(QPalette::Text, forms::toQColor(Palette::kWhite));
    palette.setColor(QPalette::Highlight, forms::toQColor(Palette::kHighlight));
    palette.setColor(QPalette::HighlightedText, forms::toQColor(Palette::kWhite));
    view->setPalette(palette);
}

void saveTextFile(const QString& path, const QString& text, const QString& whatFailed)
{
    QSaveFile file(path);
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) >= 0
        && file.commit();
    if (!saved) {
        win32::MsgBox(whatFailed + u" could not be saved to "_qs + path + u": "_qs + file.errorString(),
                      win32::MB_OK | win32::MB_ICONINFORMATION, SendWords::kTitle);
    }
}

} // namespace WindowLook
