// Another program on the same display keeps its pointer while one of our one-line fields has the
// focus: xev's window beside the compose window logs the moves over it and the first click on it.
#include "display_driver.h"

#include "platform/pointer_capture.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<73>();

TEST(OtherProgram, GetsThePointerAndItsFirstClickWhileAFieldHasTheFocus)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));
    // Beside the compose window, clear of it.
    const QRect compose = window->frameGeometry();
    display::OtherProgram other;
    ASSERT_TRUE(other.start(QRect(compose.right() + 30, compose.top() + 40, 240, 200)))
        << "xev did not open its window";

    const std::pair<const char*, TextBox*> fields[] = {
        {"server", window->txtServer},
        {"sender", window->txtFrom},
        {"recipient", window->txtTo},
        {"subject", window->txtSubject},
    };
    int row = 0;
    for (const auto& [name, field] : fields) {
        SCOPED_TRACE(name);
        const qsizetype movesBefore = other.logged(QStringLiteral("MotionNotify")).size();
        const qsizetype pressesBefore = other.logged(QStringLiteral("ButtonPress")).size();
        const QPoint target = other.geometry().center() + QPoint(row * 7, row * 5);
        Hand hand;
        win32::HWND heldWhileLeaving = 0;
        hand.perform([&, field = field] {
            QWidget* editor = driver::editorOf(field);
            // The server field has the focus from start-up; Tab takes it on to the next field.
            (row == 0 || hand.key(QStringLiteral("Tab")))
                && hand.waitUntil(QStringLiteral("the field to have the focus"),
                                  [editor] { return editor->hasFocus(); })
                // The pointer crosses the field, which takes the capture and keeps it while it
                // has the focus. A field left on the way has the move that comes into this one,
                // so the pointer goes on a little inside it.
                && hand.glideTo(hand.onGui([editor] { return display::centreOf(editor); }))
                && hand.glideTo(hand.position() + QPoint(12, 0), 3);
            heldWhileLeaving = hand.onGui([] { return win32::captureHolder(); });
            hand.glideTo(target, 8) && hand.click()
                && hand.waitUntil(QStringLiteral("xev to log the moves and the click"), [&] {
                       return other.logged(QStringLiteral("MotionNotify")).size() > movesBefore
                           && other.logged(QStringLiteral("ButtonPress")).size() > pressesBefore;
                   });
        });
        ++row;
        ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
        EXPECT_EQ(heldWhileLeaving, field->hWnd());
        const QList<QPoint> moves = other.logged(QStringLiteral("MotionNotify")).mid(movesBefore);
        EXPECT_TRUE(moves.contains(target)) << "xev logged no move at the glide's end";
        EXPECT_EQ(other.logged(QStringLiteral("ButtonPress")).mid(pressesBefore), QList<QPoint>{target});
        // The field kept its focus and the capture all the while.
        EXPECT_TRUE(driver::editorOf(field)->hasFocus());
        EXPECT_EQ(win32::captureHolder(), field->hWnd());
    }
    driver::closeEverything(window);
}

} // namespace
