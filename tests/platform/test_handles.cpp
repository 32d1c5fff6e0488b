/*
 * Checks that a widget keeps one nonzero handle that maps back to it, that the handle maps to null
 * once the widget is deleted, and that a later widget gets a different handle.
 */
#include "platform/handles.h"

#include <QWidget>
#include <gtest/gtest.h>

TEST(Handles, WidgetHandlesAreStableAndNeverReused)
{
    auto* first = new QWidget;
    const win32::HWND h1 = win32::handleOf(first);
    EXPECT_NE(h1, 0);
    EXPECT_EQ(win32::handleOf(first), h1);
    EXPECT_EQ(win32::widgetOf(h1), first);
    delete first;
    EXPECT_EQ(win32::widgetOf(h1), nullptr);

    QWidget second;
    const win32::HWND h2 = win32::handleOf(&second);
    EXPECT_NE(h2, h1);
    EXPECT_EQ(win32::widgetOf(h1), nullptr);
    EXPECT_EQ(win32::widgetOf(0), nullptr);
}
