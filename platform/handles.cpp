#include "platform/handles.h"

#include <QHash>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace win32 {

namespace {

constexpr char kHandleProperty[] = "_qp_hwnd";
constexpr char kDeviceContextProperty[] = "_qp_hdc";

QHash<HWND, QPointer<QWidget>>& widgetTable()
{
    static QHash<HWND, QPointer<QWidget>> table;
    return table;
}

QHash<HDC, QPointer<QWidget>>& deviceContextTable()
{
    static QHash<HDC, QPointer<QWidget>> table;
    return table;
}

// The handle kept under `property` of the widget, given from `table` on the first request.
std::int32_t handleIn(QWidget* widget, const char* property, QHash<std::int32_t, QPointer<QWidget>>& table)
{
    if (widget == nullptr) {
        return 0;
    }
    const QVariant known = widget->property(property);
    if (known.isValid()) {
        return known.toInt();
    }
    const std::int32_t handle = newHandle();
    widget->setProperty(property, handle);
    table.insert(handle, widget);
    QObject::connect(widget, &QObject::destroyed, [&table, handle] { table.remove(handle); });
    return handle;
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
    return handleIn(widget, kHandleProperty, widgetTable());
}

HDC deviceContextOf(QWidget* widget)
{
    return handleIn(widget, kDeviceContextProperty, deviceContextTable());
}

QWidget* widgetOfDeviceContext(HDC hdc)
{
    const auto it = deviceContextTable().constFind(hdc);
    return it == deviceContextTable().constEnd() ? nullptr : it->data();
}

QWidget* widgetOf(HWND hWnd)
{
    const auto it = widgetTable().constFind(hWnd);
    return it == widgetTable().constEnd() ? nullptr : it->data();
}

} // namespace win32
