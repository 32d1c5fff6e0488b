// A send made with the keyboard alone on a real X display, the keys going through the X server
// with xdotool: type each field with Tab between them, Ctrl+Enter sends and the message reaches
// aiosmtpd; Tab then reaches every button, Space opens About and Escape closes it.
#include "display_driver.h"

#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "windows/formAbout.h"

#include <gtest/gtest.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<256>();

const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");

TEST(KeyboardSend, TypeTabCtrlEnterThenEveryButtonAndAbout)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    QString why;
    auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd,
                                           QString::fromLatin1(loopback::kKeysAiosmtpd), loopback::kPort, &why);
    if (server == nullptr) {
        GTEST_SKIP() << why.toStdString();
    }
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));
    ASSERT_EQ(QApplication::focusWidget(), driver::editorOf(window->txtServer));

    const auto focused = [](QWidget* widget) {
        return [widget] { return QApplication::focusWidget() == widget; };
    };
    const QList<QWidget*> buttons{window->cmdSettings,  window->cmdCopies, window->cmdAttach,
                                  window->cmdLog,       window->cmdSend,
                                  window->cmdClear,     window->cmdAbout,  window->FormControl1->pinButton(),
                                  window->FormControl1->closeButton()};
    Hand hand;
    hand.perform([&] {
        const bool sent = hand.type(loopback::withPort(loopback::kKeysAiosmtpd)) && hand.key(QStringLiteral("Tab"))
            && hand.type(QStringLiteral("ann@example.org")) && hand.key(QStringLiteral("Tab"))
            && hand.type(QStringLiteral("bob@example.net")) && hand.key(QStringLiteral("Tab"))
            && hand.type(QStringLiteral("Keys only")) && hand.key(QStringLiteral("Tab"))
            && hand.waitUntil(QStringLiteral("the keys in the message"), focused(window->txtMessage->editor()))
            && hand.type(QStringLiteral("First line")) && hand.key(QStringLiteral("Return"))
            && hand.type(QStringLiteral("second line")) && hand.key(QStringLiteral("ctrl+Return"))
            && hand.waitUntil(QStringLiteral("the send to end"),
                              [&] { return window->lblStatus->Caption() == kSent; });
        if (!sent) {
            return;
        }
        for (QWidget* button : buttons) {
            if (!(hand.key(QStringLiteral("Tab"))
                  && hand.waitUntil(QStringLiteral("Tab to reach ") + button->objectName(), focused(button)))) {
                return;
            }
        }
        // Back to About, which Space opens and Escape closes.
        static_cast<void>(hand.key(QStringLiteral("shift+Tab")) && hand.key(QStringLiteral("shift+Tab"))
                          && hand.waitUntil(QStringLiteral("the keys on About"), focused(window->cmdAbout))
                          && hand.key(QStringLiteral("space"))
                          && hand.waitUntil(QStringLiteral("the about window to show"),
                                            [] {
                                                return formAbout::instance().exists()
                                                    && formAbout::instance()->windowHandle() != nullptr
                                                    && formAbout::instance()->windowHandle()->isExposed();
                                            })
                          // The program gives the new window the keys itself.
                          && hand.waitUntil(QStringLiteral("About to take the keys"),
                                            [] { return formAbout::instance()->isActiveWindow(); })
                          && hand.key(QStringLiteral("Escape"))
                          && hand.waitUntil(QStringLiteral("Escape to close About"),
                                            [] { return !formAbout::instance().exists(); }));
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_EQ(server->info(1)[QStringLiteral("subject")].toString(), QStringLiteral("Keys only"));
    EXPECT_EQ(server->body(1), QByteArray("First line\r\nsecond line\r\n"));
    EXPECT_FALSE(window.isNull() || window->isUnloaded());
    driver::closeEverything(window);
}

} // namespace
