#include "windows/WindowLook.h"

#include "platform/forms/form.h"
#include "platform/forms/label.h"
#include "platform/forms/shape.h"
#include "windows/pictures.h"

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

} // namespace WindowLook
