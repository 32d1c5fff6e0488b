#include "windows/formAbout.h"

#include "controls/FormControl.h"
#include "platform/forms/label.h"
#include "platform/forms/picture_box.h"
#include "platform/forms/shape.h"
#include "platform/forms/units.h"
#include "windows/WindowLook.h"
#include "windows/pictures.h"

#include <QKeyEvent>
#include <QShowEvent>

namespace {

using WindowLook::kBlack;
using WindowLook::kWhite;

} // namespace

forms::DefaultInstance<formAbout>& formAbout::instance()
{
    static forms::DefaultInstance<formAbout> theInstance;
    return theInstance;
}

formAbout::formAbout()
{
    WindowLook::dress(*this, QStringLiteral("About Quillpost"), 4680, 3555);
    prcBuildLayout();
    connect(FormControl1, &FormControl::FormClose, this, &formAbout::FormControl1_FormClose);
}

void formAbout::prcBuildLayout()
{
    FormControl1 = WindowLook::newTitleBar(*this);

    Picture1 = new forms::PictureBox(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setBorderStyle(0);
    Picture1->setBackColor(forms::kSysWindow);
    Picture1->setForeColor(forms::kSysWindowText);
    Picture1->Move(690, 480, 3300, 2025);
    Picture1->setAutoSize(true);
    Picture1->setPicture(pictures::aboutPicturePath());

    // Addresses on reserved example domains: they reach no one.
    Label3 = prcNewLabel(QStringLiteral("author@quillpost.example"), 1230, 3120, 2220, 225);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = prcNewLabel(QStringLiteral("http://www.quillpost.example/"), 945, 2760, 2790, 225);
    Label4->setObjectName(QStringLiteral("Label4"));

    shapeBorder = WindowLook::newFrame(this);
    shapeBorder->Move(4320, 0, 255, 375);
}

forms::Label* formAbout::prcNewLabel(const QString& strCaption, float sngLeft, float sngTop,
                                     float sngWidth, float sngHeight)
{
    auto* label = new forms::Label(this);
    label->setBackStyle(1);
    label->setBackColor(kBlack);
    label->setForeColor(kWhite);
    label->setBorderStyle(0);
    label->setAlignment(forms::Label::LeftJustify);
    label->setFont(WindowLook::kSmallFontName, WindowLook::kSmallFontSize);
    label->Move(sngLeft, sngTop, sngWidth, sngHeight);
    label->setAutoSize(true);
    label->setCaption(strCaption);
    return label;
}

void formAbout::Form_Load()
{
    WindowLook::fitChrome(*this, FormControl1, shapeBorder);

    // The labels sized themselves to our own addresses; they go back on the centre line that the
    // picture sits on.
    prcCentreLabel(Label4);
    prcCentreLabel(Label3);

    // A new title bar starts not topmost, so this one call puts the window above the others before
    // it is first shown.
    FormControl1->AlwaysOnTop();
}

void formAbout::prcCentreLabel(forms::Label* label)
{
    label->setLeft(float(forms::roundHalfEven((Width() - label->Width()) / 2 / forms::kTwipsPerPixel))
                   * forms::kTwipsPerPixel);
}

void formAbout::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        Unload();
        return;
    }
    forms::Form::keyPressEvent(event);
}

void formAbout::showEvent(QShowEvent* event)
{
    forms::Form::showEvent(event);
    // A window manager gives a window without a taskbar button no keys of its own accord: opened
    // with Return or Space on About, Escape would otherwise go on to the compose window.
    if (!event->spontaneous()) {
        activateWindow();
    }
}

void formAbout::FormControl1_FormClose()
{
    Unload();
}
