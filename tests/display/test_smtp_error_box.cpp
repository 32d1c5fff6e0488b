// The "SMTP Error" box, raised from a socket notification while the pointer rests on Stop, closed
// with a click on its OK on a real X display. The server refuses with 554 after the greeting.
#include "display_driver.h"

#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const bool onOwnDisplay = DisplayServer::startBeforeApplication<72>();

const QString kAddress = QString::fromLatin1(loopback::kDisplay);
constexpr quint16 kServerPort = loopback::kPort;

TEST(SmtpErrorBox, ClosesWithAClickOnOkWhileThePointerRestedOnStop)
{
    ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
    ScriptedSmtpServer server({"S220 display.test ready\r\n", "C", "S554 5.7.1 no service for you\r\n"});
    ASSERT_TRUE(server.listen(kAddress, kServerPort)) << "cannot listen on " << kAddress.toStdString();
    QPointer<formMain> window = display::openComposeWindow();
    ASSERT_TRUE(display::hasKeyboard(window));

    const std::pair<QWidget*, QString> typing[] = {
        {driver::editorOf(window->txtServer), loopback::withPort(loopback::kDisplay, kServerPort)},
        {driver::editorOf(window->txtFrom), QStringLiteral("ann@example.org")},
        {driver::editorOf(window->txtTo), QStringLiteral("bob@example.net")},
        {driver::editorOf(window->txtSubject), QStringLiteral("Hi")},
        {window->txtMessage->editor(), QStringLiteral("Hello")},
    };
    Hand hand;
    QString shown;
    QString captionUnderBox;
    hand.perform([&] {
        for (const auto& [input, text] : typing) {
            hand.glideTo(hand.onGui([input = input] { return display::centreOf(input); })) && hand.click()
                && hand.waitUntil(QStringLiteral("the input to have the focus"),
                                  [input = input] { return input->hasFocus(); })
                && hand.type(text);
        }
        hand.waitUntil(QStringLiteral("the message typed"),
                       [&] { return window->txtMessage->Text() == QStringLiteral("Hello"); })
            && hand.glideTo(hand.onGui([&] { return display::centreOf(window->cmdSend); }))
            && hand.click()
            // The pointer stays where it clicked: on the button, which reads Stop now.
            && hand.waitUntil(QStringLiteral("the error box"),
                              [&] {
                                  if (display::openBox() != nullptr && captionUnderBox.isEmpty()) {
                                      captionUnderBox = window->cmdSend->Caption();
                                  }
                                  return display::openBox() != nullptr;
                              })
            && display::closeBoxWithTheMouse(hand, &shown);
    });
    ASSERT_TRUE(hand.ok()) << hand.failure().toStdString();
    EXPECT_EQ(captionUnderBox, QStringLiteral("Stop"));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("SMTP Error : 554"))) << shown.toStdString();
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail"));
    driver::closeEverything(window);
}

} // namespace
