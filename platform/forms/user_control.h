// The base of the program's composite controls: a surface holding constituent objects, with the
// lifecycle events (Initialize, InitProperties, ReadProperties, WriteProperties, Resize), the
// property-changed notification and events of its own.
//
// A derived control declares its own events as Qt signals, in declaration order, and raises them
// with `emit`; an argument passed by reference (std::int16_t&) comes back changed by the handlers
// (direct connections). eventNames() numbers them from 1 in declaration order.
#pragma once

#include "platform/forms/control.h"
#include "platform/forms/property_bag.h"
#include "platform/win32.h"

#include <QStringList>

namespace forms {

class UserControl : public Control
{
    Q_OBJECT

public:
    explicit UserControl(QWidget* parent = nullptr);

    // Building an instance: from a stored layout (Initialize, then ReadProperties), or newly placed
    // (Initialize, then InitProperties). The host then sizes it (Move), which raises Resize.
    void buildFromLayout(PropertyBag& bag);
    void placeNew();
    // Saving the layout: WriteProperties into `bag`.
    void saveLayout(PropertyBag& bag);

    win32::HWND hWnd();
    // The device context of the surface (for GetDeviceCaps).
    win32::HDC hDC();
    // The handle of the window that directly contains the control.
    win32::HWND ContainerHwnd();
    // The inside of the surface in twips (the surface has no border).
    float ScaleWidth() const { return Width(); }
    float ScaleHeight() const { return Height(); }

    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);

    // The control's own events, in declaration order; event n is eventNames()[n - 1].
    QStringList eventNames() const;
    // 1-based number of the named event, 0 when the control declares no such event.
    int eventNumber(const QString& name) const;

signals:
    // The property-changed notification, naming the property.
    void propertyChanged(const QString& PropertyName);

protected:
    // Tells the host that the named property changed (the stored layout is out of date).
    void PropertyChanged(const QString& PropertyName);

    virtual void UserControl_Initialize() {}
    virtual void UserControl_InitProperties() {}
    virtual void UserControl_ReadProperties(PropertyBag& PropBag) { Q_UNUSED(PropBag); }
    virtual void UserControl_WriteProperties(PropertyBag& PropBag) { Q_UNUSED(PropBag); }
    // Raised whenever the size is set to a new value, also from inside Resize itself.
    virtual void UserControl_Resize() {}

    void sizeChanged() override;

private:
    std::uint32_t m_backColor = kSysButtonFace;
};

} // namespace forms
