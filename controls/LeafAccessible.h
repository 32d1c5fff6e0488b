// The base of the flat controls' accessible interfaces. Children drawn inside a flat control (its
// picture, its caption label) are part of its look, not objects of their own for a screen reader.
#pragma once

#include <QAccessibleWidget>

class LeafAccessible : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // The description is the widget's own, or else its tool tip.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            return widget()->accessibleDescription().isEmpty() ? widget()->toolTip()
                                                               : widget()->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }
};
