// A mailto: link or the command line fills the fields and checks none of them: an address that
// reads as another (a format character in it) or a subject holding control characters waits in the
// compose window like anything typed, and Send Mail refuses it with a box naming it, before
// anything is connected.
#include "commandline/CommandLine.h"
#include "commandline/FillComposeWindow.h"
#include "driver/window_driver.h"
#include "support/loopback_addresses.h"
#include "support/scripted_smtp_server.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

struct Case
{
    QStringList arguments; // after the program's name
    QString box;
};

TEST(LinkRefusals, AddressesThatReadAsOthersAndControlsInTheSubjectNeverConnect)
{
    ScriptedSmtpServer server({"S220 ready\r\n", "C", "S250 hi\r\n"});
    ASSERT_TRUE(server.listen(QString::fromLatin1(loopback::kLinkRefused)));
    const auto notAnAddress = [](const QString& shown) {
        return u"\u201C"_qs + shown + u"\u201D is not an e-mail address."_qs;
    };
    const Case cases[] = {
        // Shown in the To field as "yl.finance@bank.com".
        {{u"mailto:%E2%80%AEmoc.knab@ecnanif.ly"_qs}, notAnAddress(u"\uFFFDmoc.knab@ecnanif.ly"_qs)},
        {{u"mailto:bob@example.net?cc=carol%E2%80%8B@example.net"_qs}, notAnAddress(u"carol\uFFFD@example.net"_qs)},
        {{u"mailto:bob@example.net?bcc=eve%EF%BB%BF@example.net"_qs}, notAnAddress(u"eve\uFFFD@example.net"_qs)},
        {{u"--to"_qs, u"bob@example.net"_qs, u"--cc"_qs, u"carol@exam\u00ADple.net"_qs},
         notAnAddress(u"carol@exam\uFFFDple.net"_qs)},
        {{u"mailto:bob@example.net?subject=Hi%00%1B%5B2J"_qs},
         u"The subject \u201CHi\u2400\u241B[2J\u201D holds a control character."_qs},
        {{u"--to"_qs, u"bob@example.net"_qs, u"--subject"_qs, u"Hi\u009B2J"_qs},
         u"The subject \u201CHi\uFFFD2J\u201D holds a control character."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QBuffer none;
        const CommandLine line = parseCommandLine(QStringList{u"quillpost"_qs} + c.arguments, none);
        ASSERT_EQ(line.action, CommandLine::Action::OpenWindow);
        ASSERT_TRUE(line.text.isEmpty()) << line.text.toStdString();
        QPointer<formMain> window = driver::openComposeWindow();
        // Whatever a kept draft brought back goes: only this case's fields are in the window.
        window->txtTo->setText(QString());
        window->txtSubject->setText(u"Hello"_qs);
        window->setCopies(QString(), QString());
        EXPECT_TRUE(fillComposeWindow(*window, line.fields).isEmpty());
        window->txtServer->setText(loopback::withPort(loopback::kLinkRefused));
        window->txtFrom->setText(u"alice@example.org"_qs);
        window->txtMessage->setText(u"Hi"_qs);

        driver::ShownBox shown;
        driver::answerNextBox(&shown);
        driver::click(window->cmdSend);
        ASSERT_TRUE(driver::waitFor([&] { return !shown.text.isEmpty(); }));
        EXPECT_EQ(shown.text.toStdString(), c.box.toStdString());
        EXPECT_EQ(window->cmdSend->Caption(), u"Send Mail"_qs);
        driver::closeEverything(window);
    }
    driver::waitFor([] { return false; }, 100);
    EXPECT_FALSE(server.hadClient());
}

} // namespace
