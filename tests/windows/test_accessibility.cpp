// What a screen reader is told about the windows, asked offscreen through Qt's own accessibility
// interfaces (the same ones the platform bridge reads): roles, names, states and actions of the
// compose window's controls, the status line's name following each step, and a password that is
// never told: its field has no text to read, so the platform bridge drops the events typing raises.
// The events themselves are seen on a real accessibility bus (tests/display/test_screen_reader).
#include "driver/window_driver.h"

#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "support/loopback_addresses.h"
#include "windows/formAbout.h"
#include "windows/formAttachments.h"
#include "windows/formLog.h"
#include "windows/formSignIn.h"
#include "windows/formPassword.h"
#include "windows/formSettings.h"

#include <QAccessible>
#include <QListWidget>
#include <QTreeWidget>
#include <QTcpServer>

#include <gtest/gtest.h>


using namespace driver;

namespace {

class AccessibilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        // Typing in later steps goes to the active window, so the compose window must be active
        // first.
        ASSERT_TRUE(window->isActiveWindow());
    }

    void TearDown() override { closeEverything(window); }

    // Qt's interface for the object, the same one a screen reader's bridge asks for; it may be
    // null.
    static QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

    QPointer<formMain> window;
};

TEST_F(AccessibilityTest, EveryControlOfTheComposeWindowHasItsRoleNameStateAndAction)
{
    // The server field's tool tip becomes its accessible description, so setting it fixes the
    // expected text in the table.
    window->txtServer->setToolTipText(QStringLiteral("host, host:port or [IPv6 address]:port"));
    struct Row {
        const char* what;
        QObject* object;
        QAccessible::Role role;
        QString name;
        QString description;
        QStringList actions;
    };
    const QString press = QAccessibleActionInterface::pressAction();
    // Each row holds the object, then the role, name, description and action names a screen reader
    // should get; an empty action list skips the action check.
    const QList<Row> table{
        {"server", editorOf(window->txtServer), QAccessible::EditableText, "SMTP Server",
         "host, host:port or [IPv6 address]:port", {}},
        {"sender", editorOf(window->txtFrom), QAccessible::EditableText, "Your e-mail address", "", {}},
        {"recipient", editorOf(window->txtTo), QAccessible::EditableText, "Recipient e-mail address", "", {}},
        {"subject", editorOf(window->txtSubject), QAccessible::EditableText, "Subject", "", {}},
        {"message", window->txtMessage->editor(), QAccessible::EditableText, "Message", "", {}},
        {"send", window->cmdSend, QAccessible::Button, "Send Mail", "", {press}},
        {"clear", window->cmdClear, QAccessible::Button, "Clear", "", {press}},
        {"about", window->cmdAbout, QAccessible::Button, "About", "", {press}},
        {"settings", window->cmdSettings, QAccessible::Button, "Settings", "Security, login and CA file", {press}},
        {"copies", window->cmdCopies, QAccessible::Button, "Cc/Bcc", window->cmdCopies->ToolTipText(), {press}},
        {"attach", window->cmdAttach, QAccessible::Button, window->cmdAttach->Caption(),
         window->cmdAttach->ToolTipText(), {press}},
        {"log", window->cmdLog, QAccessible::Button, "Log", window->cmdLog->ToolTipText(), {press}},
        {"pin", window->FormControl1->pinButton(), QAccessible::Button, "Always On Top", "Always On Top",
         {press, QAccessibleActionInterface::toggleAction()}},
        {"close", window->FormControl1->closeButton(), QAccessible::Button, "Close", "Close", {press}},
        {"status", window->lblStatus, QAccessible::StatusBar, "Status : Ready to e-mail", "Status : Ready to e-mail", {}},
        {"window", window, QAccessible::Window, "Quillpost", "", {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.what);
        QAccessibleInterface* iface = of(row.object);
        // An ASSERT failure ends the whole test, not just this row, since it returns from the test
        // body.
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), row.role);
        EXPECT_EQ(iface->text(QAccessible::Name), row.name);
        EXPECT_EQ(iface->text(QAccessible::Description), row.description);
        // Controls with no actions are not checked for an action interface at all.
        if (!row.actions.isEmpty()) {
            ASSERT_NE(iface->actionInterface(), nullptr);
            EXPECT_EQ(iface->actionInterface()->actionNames(), row.actions);
        }
        // None of the controls is hidden from a screen reader while the compose window is up.
        EXPECT_FALSE(iface->state().invisible);
        // Reachable from the window's own tree, as a screen reader walks it.
        QAccessibleInterface* up = iface;
        // Climbs parents until it meets the window; reaching null means the control hangs outside
        // the window's tree.
        while (up != nullptr && up->object() != window) {
            up = up->parent();
        }
        EXPECT_NE(up, nullptr);
    }
    // A flat button's picture and caption are its look, not objects of their own.
    EXPECT_EQ(of(window->cmdSend)->childCount(), 0);
    // The pin tells its state.
    QAccessibleInterface* pin = of(window->FormControl1->pinButton());
    // Checkable but unchecked at first: the window does not start on top.
    EXPECT_TRUE(pin->state().checkable);
    EXPECT_FALSE(pin->state().checked);
    // Pressing through the interface, with no click, must both check the pin and put the window on
    // top.
    pin->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(pin->state().checked);
    EXPECT_TRUE(window->FormControl1->isOnTop());
}

TEST_F(AccessibilityTest, PressingSendMailStartsTheSendAndEachStatusIsAnnounced)
{
    QTcpServer silent;
    // A loopback server that accepts and never greets holds the send in progress, so Stop stays
    // shown.
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kAccessibleSilent)), loopback::kPort));
    window->txtServer->setText(loopback::withPort(loopback::kAccessibleSilent));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtTo->setText(QStringLiteral("bob@example.net"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi Bob"));

    // The press goes through the accessible action, as a screen reader would send it, not through
    // a mouse click.
    of(window->cmdSend)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    EXPECT_EQ(of(window->cmdSend)->text(QAccessible::Name), QStringLiteral("Stop"));

    // The status line's name is the step it shows now.
    EXPECT_NE(window->lblStatus->Caption(), QStringLiteral("Status : Ready to e-mail"));
    // The name follows the caption, whatever step the client has reached by now.
    EXPECT_EQ(of(window->lblStatus)->text(QAccessible::Name), window->lblStatus->Caption());

    // A locked button's press does nothing.
    of(window->cmdSettings)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(formSettings::instance().exists());
    // A second press acts as Stop and returns the button to Send Mail.
    of(window->cmdSend)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail"));
}

TEST_F(AccessibilityTest, SettingsAreADialogWithANamedChoiceACheckBoxAndASecretPassword)
{
    click(window->cmdSettings);
    // The click opens the settings window at once, with no wait for it.
    ASSERT_TRUE(formSettings::instance().exists());
    formSettings* settings = formSettings::instance().get();
    EXPECT_EQ(of(settings)->role(), QAccessible::Dialog);
    EXPECT_EQ(of(settings)->text(QAccessible::Name), settings->windowTitle());

    QAccessibleInterface* choice = of(settings->chcSecurity);
    EXPECT_EQ(choice->role(), QAccessible::ComboBox);
    EXPECT_EQ(choice->text(QAccessible::Name), QStringLiteral("Security"));
    // The value is the caption of the option now chosen, looked up by its index in the choice's
    // option list.
    EXPECT_EQ(choice->text(QAccessible::Value), settings->chcSecurity->options().value(settings->chcSecurity->current()));

    QAccessibleInterface* box = of(settings->chkRemember);
    EXPECT_EQ(box->role(), QAccessible::CheckBox);
    EXPECT_EQ(box->text(QAccessible::Name), QStringLiteral("Remember the password"));
    const bool before = settings->chkRemember->isChecked();
    EXPECT_EQ(box->state().checked, before);
    // Toggling through the interface changes the real check box, and the state read back follows
    // it.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(settings->chkRemember->isChecked(), !before);
    EXPECT_EQ(box->state().checked, !before);

    QWidget* password = editorOf(settings->txtPassword);
    // Focus comes first, so the typed keys land in the password field and not elsewhere in the
    // window.
    password->setFocus();
    type(settings, QStringLiteral("hunter2"));
    ASSERT_EQ(settings->txtPassword->Text(), QStringLiteral("hunter2"));
    QAccessibleInterface* field = of(password);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Password"));
    EXPECT_TRUE(field->state().passwordEdit);
    // With no text interface, a screen reader has no characters to read back from the field.
    EXPECT_EQ(field->textInterface(), nullptr);
    // The value holds no 'h', so none of the typed password shows up there either.
    EXPECT_FALSE(field->text(QAccessible::Value).contains(QLatin1Char('h')));
}

TEST_F(AccessibilityTest, TheLoginRowsAreNamedByTheirLabelsAndALockedOneIsReadOnly)
{
    click(window->cmdSettings);
    ASSERT_TRUE(formSettings::instance().exists());
    formSettings* settings = formSettings::instance().get();
    // The later rows expect Password as the login choice at index 0, which locks the sign-in
    // fields.
    ASSERT_EQ(settings->chcLogin->current(), 0) << "Password is chosen";
    EXPECT_EQ(of(settings->chcLogin)->text(QAccessible::Name), QStringLiteral("Log in with"));
    struct Row
    {
        TextBox* field;
        const char* name;
        bool locked; // while Password is chosen
    };
    // Each field comes with its label's text and whether Password leaves it read-only.
    const Row rows[] = {
        {settings->txtUser, "User name", false},
        {settings->txtPassword, "Password", false},
        {settings->txtClientId, "Client ID", true},
        {settings->txtClientSecret, "Client secret", true},
        {settings->txtAuthorizationUrl, "Sign-in URL", true},
        {settings->txtTokenUrl, "Token URL", true},
        {settings->txtScope, "Scope", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* field = of(editorOf(row.field));
        EXPECT_EQ(field->role(), QAccessible::EditableText);
        EXPECT_EQ(field->text(QAccessible::Name), QString::fromLatin1(row.name));
        // A locked field is told as read-only and not editable, and an open one the reverse.
        EXPECT_EQ(field->state().readOnly, row.locked);
        EXPECT_EQ(field->state().editable, !row.locked);
    }
}

TEST_F(AccessibilityTest, ThePasswordWindowKeepsItsFieldSecretAndAboutIsADialog)
{
    // Shown and unloaded on the shared instance, apart from the compose window's About button.
    formAbout::instance()->Show();
    EXPECT_EQ(of(formAbout::instance().get())->role(), QAccessible::Dialog);
    EXPECT_EQ(of(formAbout::instance().get())->text(QAccessible::Name), QStringLiteral("About Quillpost"));
    formAbout::instance()->Unload();

    // A password window of the test's own, never shown, is enough to ask for its field's
    // interface.
    formPassword password;
    QAccessibleInterface* field = of(editorOf(password.txtPassword));
    EXPECT_EQ(field->text(QAccessible::Name), QStringLiteral("Password"));
    EXPECT_TRUE(field->state().passwordEdit);
    EXPECT_EQ(field->textInterface(), nullptr);
}

TEST_F(AccessibilityTest, TheAttachmentsLogAndSignInWindowsAreNamedWithPressableButtons)
{
    // Made on the stack and never shown: the roles, names and buttons are checked without opening
    // them.
    formAttachments attachments;
    formLog log;
    formSignIn signIn;
    const QString press = QAccessibleActionInterface::pressAction();
    const struct {
        const char* what;
        QWidget* window;
        QAccessible::Role role;
        QList<CommandButton*> buttons;
    } windows[] = {
        {"attachments", &attachments, QAccessible::Dialog,
         {attachments.cmdAdd, attachments.cmdRemove, attachments.cmdClose}},
        // The log stays open beside the compose window, a window of its own rather than a dialog.
        {"log", &log, QAccessible::Window, {log.cmdCopy, log.cmdSave}},
        {"sign-in", &signIn, QAccessible::Dialog, {signIn.cmdCancel}},
    };
    // For each window, the title must be non-empty and double as the accessible name; each listed
    // button is named by its caption and offers press alone.
    for (const auto& row : windows) {
        SCOPED_TRACE(row.what);
        QAccessibleInterface* iface = of(row.window);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), row.role);
        EXPECT_FALSE(row.window->windowTitle().isEmpty());
        EXPECT_EQ(iface->text(QAccessible::Name), row.window->windowTitle());
        for (CommandButton* button : row.buttons) {
            QAccessibleInterface* b = of(button);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->role(), QAccessible::Button);
            EXPECT_EQ(b->text(QAccessible::Name), button->Caption());
            ASSERT_NE(b->actionInterface(), nullptr);
            EXPECT_EQ(b->actionInterface()->actionNames(), QStringList{press});
        }
    }
    // The lists say what they hold.
    EXPECT_EQ(of(attachments.lstFiles)->role(), QAccessible::List);
    EXPECT_EQ(of(attachments.lstFiles)->text(QAccessible::Name), QStringLiteral("Attached files"));
    // The log keeps its sends in a tree, which a screen reader is told is a tree, not a list.
    EXPECT_EQ(of(log.treeSends)->role(), QAccessible::Tree);
    EXPECT_EQ(of(log.treeSends)->text(QAccessible::Name), QStringLiteral("Sends and their dialogue"));
}

} // namespace
