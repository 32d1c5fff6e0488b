#include "platform/forms/user_control.h"

#include "platform/handles.h"

#include <QMetaMethod>

namespace forms {

UserControl::UserControl(QWidget* parent)
    : Control(parent)
{
    setAutoFillBackground(true);
    setBackColor(m_backColor);
}

void UserControl::buildFromLayout(PropertyBag& bag)
{
    UserControl_Initialize();
    UserControl_ReadProperties(bag);
}

void UserControl::placeNew()
{
    UserControl_Initialize();
    UserControl_InitProperties();
}

void UserControl::saveLayout(PropertyBag& bag)
{
    UserControl_WriteProperties(bag);
}

win32::HWND UserControl::hWnd()
{
    return win32::handleOf(this);
}

win32::HDC UserControl::hDC()
{
    return win32::deviceContextOf(this);
}

win32::HWND UserControl::ContainerHwnd()
{
    return win32::handleOf(parentWidget());
}

void UserControl::setBackColor(std::uint32_t colour)
{
    m_backColor = colour;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, toQColor(colour));
    setPalette(palette);
}

QStringList UserControl::eventNames() const
{
    // The control's own signals are the methods its most derived class adds, in declaration order.
    QStringList names;
    const QMetaObject* meta = metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal) {
            names.append(QString::fromLatin1(method.name()));
        }
    }
    return names;
}

int UserControl::eventNumber(const QString& name) const
{
    return int(eventNames().indexOf(name)) + 1;
}

void UserControl::PropertyChanged(const QString& PropertyName)
{
    emit propertyChanged(PropertyName);
}

void UserControl::sizeChanged()
{
    UserControl_Resize();
}

} // namespace forms
