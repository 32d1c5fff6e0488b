#include "controls/Accessibility.h"

#include "controls/CommandButton.h"
#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "controls/FormControl.h"
#include "platform/forms/form.h"
#include "platform/forms/image.h"
#include "platform/forms/label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

const char* const kStatusLine = "qpStatusLine";

// Children drawn inside a flat control (its picture, its caption label) are part of its look, not
// objects of their own for a screen reader.
class LeafAccessible : public QAccessibleWidget
{
public:
    using QAccessibleWidget::QAccessibleWidget;

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description) {
            return widget()->accessibleDescription().isEmpty() ? widget()->toolTip()
                                                               : widget()->accessibleDescription();
        }
        return QAccessibleWidget::text(t);
    }
};

class FlatButtonAccessible : public LeafAccessible
{
public:
    explicit FlatButtonAccessible(CommandButton* button)
        : LeafAccessible(button, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return button()->Caption();
        }
        return LeafAccessible::text(t);
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName == pressAction() && widget()->isEnabled()) {
            button()->click();
        }
    }

private:
    CommandButton* button() const { return static_cast<CommandButton*>(widget()); }
};

// The title bar's pin (a toggle) and cross, pictures that work as buttons.
class TitleButtonAccessible : public LeafAccessible
{
public:
    TitleButtonAccessible(forms::Image* image, FormControl* bar)
        : LeafAccessible(image, QAccessible::Button)
        , m_bar(bar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return isPin() ? QStringLiteral("Always On Top") : QStringLiteral("Close");
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        if (isPin()) {
            s.checkable = true;
            s.checked = m_bar->isOnTop();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        return isPin() ? QStringList{pressAction(), toggleAction()} : QStringList{pressAction()};
    }
    void doAction(const QString& actionName) override
    {
        if ((actionName == pressAction() || actionName == toggleAction()) && widget()->isEnabled()) {
            m_bar->clickButton(widget());
        }
    }

private:
    bool isPin() const { return widget() == m_bar->pinButton(); }

    FormControl* m_bar;
};

class StatusLineAccessible : public LeafAccessible
{
public:
    explicit StatusLineAccessible(forms::Label* label)
        : LeafAccessible(label, QAccessible::StatusBar)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name || t == QAccessible::Value) {
            return static_cast<forms::Label*>(widget())->Caption();
        }
        return LeafAccessible::text(t);
    }
};

// A label's words; an empty one (a coloured strip) is left out of the tree.
class LabelAccessible : public LeafAccessible
{
public:
    explicit LabelAccessible(forms::Label* label)
        : LeafAccessible(label, QAccessible::StaticText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            return static_cast<forms::Label*>(widget())->Caption();
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        s.invisible = s.invisible || static_cast<forms::Label*>(widget())->Caption().isEmpty();
        return s;
    }
};

class CheckBoxAccessible : public LeafAccessible
{
public:
    explicit CheckBoxAccessible(FlatCheckBox* box)
        : LeafAccessible(box, QAccessible::CheckBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return box()->caption();
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        s.checkable = true;
        s.checked = box()->isChecked();
        return s;
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& actionName) override
    {
        if (actionName == toggleAction() && widget()->isEnabled()) {
            box()->click();
        }
    }

private:
    FlatCheckBox* box() const { return static_cast<FlatCheckBox*>(widget()); }
};

// The choice reads as a combo box: named by its label, its value the lit option.
class ChoiceAccessible : public LeafAccessible
{
public:
    explicit ChoiceAccessible(FlatChoice* choice)
        : LeafAccessible(choice, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            const int at = choice()->current();
            return at < 0 ? QString() : choice()->options().value(at);
        }
        return LeafAccessible::text(t);
    }

private:
    FlatChoice* choice() const { return static_cast<FlatChoice*>(widget()); }
};

// A password field: an editable text whose characters are never told. With no text interface the
// platform bridge drops the text-changed events Qt's line edit raises while a person types, which
// would otherwise carry each typed character.
class SecretFieldAccessible : public LeafAccessible
{
public:
    explicit SecretFieldAccessible(QLineEdit* line)
        : LeafAccessible(line, QAccessible::EditableText)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return QString();
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        // Locked (the password while OAuth2 is chosen), it takes no typing.
        const bool locked = static_cast<QLineEdit*>(widget())->isReadOnly();
        s.editable = !locked;
        s.readOnly = locked;
        s.passwordEdit = true;
        s.selectableText = false;
        return s;
    }
};

// A locked text field: its text is read and selected as any field's, but it is read-only and not
// editable, where Qt's own line edit calls every line edit editable, locked or not.
class LockedFieldAccessible : public LeafAccessible, public QAccessibleTextInterface
{
public:
    explicit LockedFieldAccessible(QLineEdit* line)
        : LeafAccessible(line, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return LeafAccessible::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            return line()->text();
        }
        return LeafAccessible::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = LeafAccessible::state();
        s.editable = false;
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }

    // The text, read-only: the selection and the cursor move, the characters never change.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = 0;
        if (selectionIndex == 0 && line()->hasSelectedText()) {
            *startOffset = line()->selectionStart();
            *endOffset = line()->selectionEnd();
        }
    }
    int selectionCount() const override { return line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { line()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        line()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return line()->cursorPosition(); }
    void setCursorPosition(int position) override { line()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return line()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(line()->text().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint& point) const override
    {
        return line()->cursorPositionAt(line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int endIndex) override { line()->setCursorPosition(endIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return QString();
    }

private:
    QLineEdit* line() const { return static_cast<QLineEdit*>(widget()); }
};

class DialogAccessible : public QAccessibleWidget
{
public:
    explicit DialogAccessible(QWidget* window)
        : QAccessibleWidget(window, QAccessible::Dialog)
    {
    }
};

QAccessibleInterface* factory(const QString& strClass, QObject* object)
{
    if (strClass == QLatin1String("CommandButton")) {
        return new FlatButtonAccessible(static_cast<CommandButton*>(object));
    }
    if (strClass == QLatin1String("FlatCheckBox")) {
        return new CheckBoxAccessible(static_cast<FlatCheckBox*>(object));
    }
    if (strClass == QLatin1String("FlatChoice")) {
        return new ChoiceAccessible(static_cast<FlatChoice*>(object));
    }
    if (strClass == QLatin1String("forms::Image")) {
        auto* image = static_cast<forms::Image*>(object);
        auto* bar = qobject_cast<FormControl*>(image->parentWidget());
        if (bar != nullptr && (image == bar->pinButton() || image == bar->closeButton())) {
            return new TitleButtonAccessible(image, bar);
        }
        return nullptr;
    }
    if (strClass == QLatin1String("forms::Label")) {
        auto* label = static_cast<forms::Label*>(object);
        if (label->property(kStatusLine).toBool()) {
            return new StatusLineAccessible(label);
        }
        return new LabelAccessible(label);
    }
    if (strClass == QLatin1String("QLineEdit")) {
        auto* line = static_cast<QLineEdit*>(object);
        if (line->echoMode() != QLineEdit::Normal) {
            return new SecretFieldAccessible(line);
        }
        if (line->isReadOnly()) {
            return new LockedFieldAccessible(line);
        }
        return nullptr;
    }
    // The windows that open over the compose window.
    if (strClass == QLatin1String("DialogForm") || strClass == QLatin1String("formAbout")) {
        return new DialogAccessible(static_cast<QWidget*>(object));
    }
    if (strClass == QLatin1String("forms::Form") && static_cast<QWidget*>(object)->isWindow()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// Qt keeps the interface it made for an object; one made before the object was marked describes it
// as it was then.
void dropMadeInterface(QObject* object)
{
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(object)) {
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}

} // namespace

namespace Accessibility {

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

QString labelName(const QString& strLabel)
{
    QString name = strLabel.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    return name.trimmed();
}

void nameField(QWidget* editor, const QString& strLabel, const QString& strDescription)
{
    editor->setAccessibleName(labelName(strLabel));
    editor->setAccessibleDescription(strDescription);
}

void keepSecret(QWidget* editor)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line == nullptr) {
        return;
    }
    line->setEchoMode(QLineEdit::Password);
    // An interface made while the field still showed its text (Qt makes one for the field's first
    // events) would go on telling every typed character.
    dropMadeInterface(line);
}

void lockChanged(QWidget* editor)
{
    // Which interface describes a plain field depends on its lock, and Qt keeps the one it made.
    // A password field's own interface reads the lock as it is asked.
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line != nullptr && line->echoMode() == QLineEdit::Normal) {
        dropMadeInterface(line);
    }
}

void markStatusLine(QWidget* label)
{
    label->setProperty(kStatusLine, true);
    dropMadeInterface(label);
}

void announceName(QObject* object)
{
    QAccessibleEvent event(object, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void announceChecked(QObject* object)
{
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(object, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace Accessibility
