// The about window: a picture and the maker's web and e-mail addresses under a title bar with only
// a close image. It stays above other windows, has no taskbar button and never blocks the compose
// window. There is one instance, made afresh after each close.
#pragma once

#include "platform/forms/default_instance.h"
#include "platform/forms/form.h"

#include <cstdint>

namespace forms {
class Label;
class PictureBox;
class Shape;
} // namespace forms

class FormControl;

class formAbout : public forms::Form
{
    Q_OBJECT

public:
    // The single instance: showing it loads a new window when none is open, and leaves an open one
    // where it is.
    static forms::DefaultInstance<formAbout>& instance();

    formAbout();

    FormControl* FormControl1 = nullptr;
    forms::PictureBox* Picture1 = nullptr;
    forms::Label* Label3 = nullptr;
    forms::Label* Label4 = nullptr;
    forms::Shape* shapeBorder = nullptr;

protected:
    void Form_Load() override;
    // Escape closes the window, as its cross does.
    void keyPressEvent(QKeyEvent* event) override;
    // The window takes the keys as it opens, whichever way About was pressed.
    void showEvent(QShowEvent* event) override;

private:
    void prcBuildLayout();
    forms::Label* prcNewLabel(const QString& strCaption, float sngLeft, float sngTop, float sngWidth,
                              float sngHeight);
    void prcCentreLabel(forms::Label* label);

    void FormControl1_FormClose();
};
