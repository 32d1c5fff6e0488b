#include "platform/handles.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace win32 {

namespace {

constexpr char kHandleProperty[] = "_qp_hwnd";

QHash<HWND, QPointer<QWidget>>& widgetTable()
{
    static QHash<HWND, QPointer<QWidget>> table;
    return table;
}

} // namespace

std::int32_t newHandle()
{
    // Starts well above 0 so that the zero a first start passes is never a real handle.
    static std::int32_t next = 0x1000;
    return next++;
}

HWND handleOf(QWidget* widget)
{
    if (widget == nullptr) {
        return 0;
    }
    const QVariant known = widget->property(kHandleProperty);
    if (known.isValid()) {
        return known.toInt();
    }
    const HWND handle = newHandle();
    widget->setProperty(kHandleProperty, handle);
    widgetTable().insert(handle, widget);
    QObject::connect(widget, &QObject::destroyed, [handle] { widgetTable().remove(handle); });
    return handle;
}

QWidget* widgetOf(HWND hWnd)
{
    const auto it = widgetTable().constFind(hWnd);
    return it == widgetTable().constEnd() ? nullptr : it->data();
}

} // namespace win32
