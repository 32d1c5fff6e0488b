// The steps the password tests share: the compose window filled in by keys, the password window
// waited for and answered by keys, and a watch over every word the program shows (status lines,
// their tool tips, boxes) for the test password.
#pragma once

#include "driver/window_driver.h"

#include "controls/FlatCheckBox.h"
#include "platform/forms/label.h"
#include "windows/formPassword.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

namespace password_steps {

using namespace driver;

inline void typeInto(QWidget* field, const QString& text)
{
    click(field);
    type(field->window(), text);
}

// Recipient, subject and message; the server and sender where given (a later run has them).
inline void fillIn(formMain* window, const QString& server = {}, const QString& sender = {})
{
    if (!server.isEmpty()) {
        typeInto(editorOf(window->txtServer), server);
    }
    if (!sender.isEmpty()) {
        typeInto(editorOf(window->txtFrom), sender);
    }
    typeInto(editorOf(window->txtTo), QStringLiteral("bob@example.net"));
    typeInto(editorOf(window->txtSubject), QStringLiteral("Asked once"));
    typeInto(window->txtMessage->editor(), QStringLiteral("Hello with a password"));
}

// The password window once it is up and has the keyboard; nullptr when it never came.
inline formPassword* passwordWindow(int timeoutMs = 10000)
{
    const bool up = waitFor([] { return formPassword::instance().exists() && formPassword::instance()->isVisible() &&
                                        formPassword::instance()->isActiveWindow(); },
                            timeoutMs);
    return up ? formPassword::instance().get() : nullptr;
}

// Everything the window said, kept as it changes, and every box with the button a person clicks.
class Watch
{
public:
    explicit Watch(formMain* window)
    {
        QObject::connect(window, &formMain::statusChanged, window, [this, window](const QString& caption) {
            shown << caption << window->lblStatus->ToolTipText();
        });
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerBox(); });
        m_timer.start(10);
    }

    // The button the next boxes get: its caption, or the first button when empty.
    QString answer;
    QStringList shown;
    QStringList boxes;

    // Whether anything shown holds the secret (the caller's message names no secret).
    bool holds(const QString& secret) const
    {
        for (const QString& text : shown + boxes) {
            if (text.contains(secret)) {
                return true;
            }
        }
        return false;
    }

private:
    void answerBox()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || box->buttons().isEmpty()) {
            return;
        }
        boxes << box->text();
        QAbstractButton* chosen = box->buttons().constFirst();
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == answer) {
                chosen = button;
            }
        }
        chosen->click();
    }

    QTimer m_timer;
};

} // namespace password_steps
