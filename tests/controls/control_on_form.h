// A control under test on a black form shown offscreen, with an edit box below it that holds the
// focus at first, so a test sees a click or a key bring the focus to the control.
#pragma once

#include "platform/forms/edit_box.h"
#include "platform/forms/form.h"

#include <QTest>
#include <gtest/gtest.h>

class ControlOnForm : public ::testing::Test
{
protected:
    // Before the control is made: the form's colour and size (in twips).
    void prepareForm(float width, float height)
    {
        form.setBackColor(0x00000000u);
        form.Move(0, 0, width, height);
    }

    // Once the control is on the form: the edit box, then the form shown and active with the
    // focus in the edit box.
    void showWithFocusElsewhere()
    {
        other = new forms::EditBox(&form);
        other->Move(120, 600, 2000, 300);
        form.Show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        other->SetFocus();
    }

    forms::Form form;
    forms::EditBox* other = nullptr;
};
