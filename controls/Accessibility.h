// What a screen reader is told about the program's own controls. Qt describes its standard widgets
// itself; the flat controls are plain widgets drawn by hand, so without this they would be unnamed
// panels with no role, state or action.
//
// install() registers one factory for the whole process (every control that needs it calls it, so
// tests and the program alike get it); it describes the windows, their labels and their text fields,
// and each flat control adds its own interface with registerInterface() as it is built, so this
// file knows no control. The windows name their fields after their labels and mark their status
// line; the status line announces each change through announceName().
#pragma once

#include <QString>

class QAccessibleInterface;
class QObject;
class QWidget;

namespace Accessibility {

void install();

// Makes the interface a screen reader is told of for one object, or nullptr to leave it to Qt.
using InterfaceMaker = QAccessibleInterface* (*)(QObject* object);
// The maker for the objects whose class (as its meta-object names it) is `className`; installs the
// factory too. Registering a class again replaces its maker.
void registerInterface(const char* className, InterfaceMaker maker);

// A text field is named by its label ("SMTP Server : " reads "SMTP Server") and described by its
// tool tip.
void nameField(QWidget* editor, const QString& strLabel, const QString& strDescription = QString());
// The label's words without the " : " the window draws after them.
QString labelName(const QString& strLabel);

// A password field: dots on the screen, nothing for the clipboard to take, and nothing a screen
// reader is told but its name and that it is a password field.
void keepSecret(QWidget* editor);

// A text field was locked or unlocked: what a screen reader is told of it follows (a locked field
// is read-only, not editable).
void lockChanged(QWidget* editor);

// The widget is the window's status line: a status bar whose name is its text.
void markStatusLine(QWidget* label);
// Its name changed: a screen reader reads the new one.
void announceName(QObject* object);
// A checkable control's state changed.
void announceChecked(QObject* object);

} // namespace Accessibility
