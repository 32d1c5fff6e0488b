// Each label of the compose window reads on the same line as its field's text: measured from the
// grabbed pixels, the lowest row of ink of letters without descenders (the text's baseline) is the
// same in the label as in the field, and no control moved for it.
#include "controls/TextBox.h"
#include "driver/window_driver.h"
#include "platform/forms/edit_box.h"
#include "platform/forms/label.h"
#include "platform/forms/units.h"

#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

using namespace driver;

namespace {

// The last row of rect in shot with a light pixel (the program draws light text on black).
int lowestInkRow(const QImage& shot, const QRect& rect)
{
    for (int y = rect.bottom(); y >= rect.top(); --y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (qGray(shot.pixel(x, y)) > 128) {
                return y;
            }
        }
    }
    return -1;
}

TEST(LabelAlignment, LabelsSitOnTheirFieldsBaseline)
{
    QPointer<formMain> window = openComposeWindow();
    const struct {
        forms::Label* label;
        TextBox* field;
    } pairs[] = {
        {window->Label1, window->txtServer},
        {window->Label2, window->txtFrom},
        {window->Label3, window->txtTo},
        {window->Label4, window->txtSubject},
    };
    // Capital letters only: their ink ends on the baseline.
    for (const auto& pair : pairs) {
        pair.label->setCaption(QStringLiteral("HEH : "));
        pair.field->setText(QStringLiteral("HEH"));
    }
    // The keys in the message box: a field's text cursor reaches below the baseline.
    window->txtMessage->editor()->setFocus();
    const QImage shot = window->grab().toImage();
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.label->Caption().toStdString());
        QWidget* editor = pair.field->findChild<forms::EditBox*>();
        ASSERT_NE(editor, nullptr);
        const QRect labelRect(pair.label->mapTo(window, QPoint(0, 0)), pair.label->size());
        const QRect editorRect(editor->mapTo(window, QPoint(0, 0)), editor->size());
        const int labelBaseline = lowestInkRow(shot, labelRect);
        const int fieldBaseline = lowestInkRow(shot, editorRect);
        ASSERT_GE(labelBaseline, 0);
        ASSERT_GE(fieldBaseline, 0);
        EXPECT_EQ(labelBaseline, fieldBaseline);
        // Aligned by where the label draws its text, not by moving it: the label's top is its field's.
        EXPECT_EQ(pair.label->y(), pair.field->y());
    }
    closeEverything(window);
}

} // namespace
