#include "controls/Accessibility.h"

#include "controls/LeafAccessible.h"
#include "platform/forms/form.h"
#include "platform/forms/label.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QLineEdit>

namespace {

const char* const kStatusLine = "qpStatusLine";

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

QAccessibleInterface* makeLabel(QObject* object)
{
    auto* label = static_cast<forms::Label*>(object);
    if (label->property(kStatusLine).toBool()) {
        return new StatusLineAccessible(label);
    }
    return new LabelAccessible(label);
}

QAccessibleInterface* makeLineEdit(QObject* object)
{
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
QAccessibleInterface* makeDialog(QObject* object)
{
    return new DialogAccessible(static_cast<QWidget*>(object));
}

QAccessibleInterface* makeForm(QObject* object)
{
    if (static_cast<QWidget*>(object)->isWindow()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    }
    return nullptr;
}

// Each class's maker, by the class name Qt asks with.
QHash<QString, Accessibility::InterfaceMaker>& makers()
{
    static QHash<QString, Accessibility::InterfaceMaker> table;
    return table;
}

QAccessibleInterface* factory(const QString& strClass, QObject* object)
{
    const Accessibility::InterfaceMaker maker = makers().value(strClass);
    return maker != nullptr ? maker(object) : nullptr;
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
        // What is not a control of ours: the windows, their labels and their text fields.
        makers().insert(QString::fromLatin1(forms::Label::staticMetaObject.className()), makeLabel);
        makers().insert(QString::fromLatin1(QLineEdit::staticMetaObject.className()), makeLineEdit);
        makers().insert(QStringLiteral("DialogForm"), makeDialog);
        makers().insert(QStringLiteral("formAbout"), makeDialog);
        makers().insert(QString::fromLatin1(forms::Form::staticMetaObject.className()), makeForm);
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void registerInterface(const char* className, InterfaceMaker maker)
{
    install();
    makers().insert(QString::fromLatin1(className), maker);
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
