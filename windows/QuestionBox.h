// The questions the windows put to the person, each in a box of the platform's and built in this
// one place: a warning that needs a Yes before something unsafe goes out (No by default, so Enter
// alone never agrees), and a failure that may be tried again with a second answer beside Cancel.
#pragma once

#include <QString>

class QWidget;

namespace QuestionBox {

// A warning with Yes and No, No by default, over `owner`; true for Yes. The text is shown as plain
// text: a host or a provider typed by the person shows as typed.
bool warningYesNo(QWidget* owner, const QString& text);

// The error box (its title, icon and text as every other) with `action` ("Enter password", "Sign in
// again") beside Cancel: the action is the default, Cancel comes first and is what Escape gives.
// True for the action.
bool tryAgain(const QString& text, const QString& action);

} // namespace QuestionBox
