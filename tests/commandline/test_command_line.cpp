// The command line and mailto: links, as a table: each row the arguments (and standard input), and
// what they ask for: the fields to fill in, the text printed, a refusal and its exit code.
#include "commandline/CommandLine.h"
#include "commandline/FillComposeWindow.h"
#include "controls/CommandButton.h"
#include "controls/TextBox.h"
#include "driver/window_driver.h"
#include "platform/forms/edit_box.h"
#include "settings/DraftStore.h"
#include "support/row_name.h"

#include <QBuffer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Action = CommandLine::Action;

struct Row
{
    const char* name;
    QStringList arguments; // after the program's name
    ComposeFields fields;
    Action action = Action::OpenWindow;
    int exitCode = 0;
    const char* says = ""; // a part of the printed text or warning ("" for none at all)
    QByteArray standardInput = {};
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

ComposeFields to(const QStringList& addresses)
{
    ComposeFields f;
    f.to = addresses;
    return f;
}

ComposeFields with(ComposeFields f, std::optional<QString> subject, std::optional<QString> body = std::nullopt)
{
    f.subject = std::move(subject);
    f.body = std::move(body);
    return f;
}

ComposeFields copies(ComposeFields f, const QStringList& cc, const QStringList& bcc)
{
    f.cc = cc;
    f.bcc = bcc;
    return f;
}

const QString kUtf8Subject = QStringLiteral("Grüße – €");

const Row kRows[] = {
    // Nothing asked: the empty window.
    {"NoArguments", {}, {}},
    {"Help", {"--help"}, {}, Action::PrintAndEnd, 0, "--body-file <file>"},
    {"ShortHelp", {"-h"}, {}, Action::PrintAndEnd, 0, "Usage: quillpost"},
    {"Version", {"--version"}, {}, Action::PrintAndEnd, 0, "quillpost 1.0"},
    {"ShortVersion", {"-v"}, {}, Action::PrintAndEnd, 0, "quillpost 1.0"},

    // Each option.
    {"ToRepeated", {"--to", "ann@example.test", "--to=bob@example.test"},
     to({"ann@example.test", "bob@example.test"})},
    {"Cc", {"--cc", "carol@example.test"}, copies({}, {"carol@example.test"}, {})},
    {"Subject", {"--subject", "Hello there"}, with({}, QStringLiteral("Hello there"))},
    {"EmptySubjectIsStillNamed", {"--subject", ""}, with({}, QString())},
    {"Body", {"--body", "Line 1\r\nLine 2"}, with({}, std::nullopt, QStringLiteral("Line 1\nLine 2"))},
    {"BodyFromStandardInput", {"--body-file", "-"}, with({}, std::nullopt, QStringLiteral("Über\nall\n")),
     Action::OpenWindow, 0, "", QByteArray("\xc3\x9c" "ber\r\nall\n")},
    {"BodyFromStandardInputNotUtf8", {"--body-file", "-"}, {}, Action::Refuse, 2, "not UTF-8",
     QByteArray("caf\xe9")},
    {"BodyFileMissing", {"--body-file", "/nonexistent/message.txt"}, {}, Action::Refuse, 2,
     "/nonexistent/message.txt"},
    {"BodyAndBodyFile", {"--body", "x", "--body-file", "-"}, {}, Action::Refuse, 2, "not both"},
    {"SubjectTwice", {"--subject", "a", "--subject", "b"}, {}, Action::Refuse, 2, "--subject is given more"},
    {"Attach", {"--attach", "/etc/hostname"}, {}, Action::Refuse, 2, "attachments are not built yet"},
    {"UnknownLongOption", {"--send-now"}, {}, Action::Refuse, 2, "Unknown option 'send-now'"},
    {"UnknownShortOption", {"-x"}, {}, Action::Refuse, 2, "Unknown option 'x'"},
    {"OptionWithoutValue", {"--to"}, {}, Action::Refuse, 2, "Missing value after '--to'"},

    // mailto: links.
    {"MailtoPathOnly", {"mailto:bob@example.test"}, to({"bob@example.test"})},
    {"MailtoSchemeInCapitals", {"MAILTO:bob@example.test"}, to({"bob@example.test"})},
    {"MailtoSeveralTo", {"mailto:ann@example.test,bob@example.test?to=carol@example.test&to=dave@example.test"},
     to({"ann@example.test", "bob@example.test", "carol@example.test", "dave@example.test"})},
    {"MailtoNoPathOnlyToField", {"mailto:?to=bob@example.test&subject=x"},
     with(to({"bob@example.test"}), QStringLiteral("x"))},
    {"MailtoEncodedCommaStaysInTheAddress", {"mailto:%22Doe%2C%20J%22%40example.test"},
     to({"\"Doe, J\"@example.test"})},
    {"MailtoSubjectAndBodyWithLineBreaks",
     {"mailto:bob@example.test?subject=Hi%20there&body=Line%201%0D%0ALine%202%0ALine%203"},
     with(to({"bob@example.test"}), QStringLiteral("Hi there"), QStringLiteral("Line 1\nLine 2\nLine 3"))},
    {"MailtoUtf8", {"mailto:bob@example.test?subject=Gr%C3%BC%C3%9Fe%20%E2%80%93%20%E2%82%AC"},
     with(to({"bob@example.test"}), kUtf8Subject)},
    {"MailtoPlusIsAPlus", {"mailto:bob+lists@example.test?subject=1+1"},
     with(to({"bob+lists@example.test"}), QStringLiteral("1+1"))},
    {"MailtoCcAndBcc", {"mailto:bob@example.test?cc=carol@example.test&BCC=eve@example.test,fay@example.test"},
     copies(to({"bob@example.test"}), {"carol@example.test"}, {"eve@example.test", "fay@example.test"})},
    {"MailtoOtherHeadersIgnored",
     {"mailto:bob@example.test?In-Reply-To=%3C1@example.test%3E&X-Priority=1&From=mallory@example.test"},
     to({"bob@example.test"})},
    {"MailtoFirstSubjectCounts", {"mailto:?subject=one&subject=two"}, with({}, QStringLiteral("one"))},
    {"MailtoEmptyFieldsSkipped", {"mailto:bob@example.test?&subject=x&"},
     with(to({"bob@example.test"}), QStringLiteral("x"))},
    {"MailtoAndOptions", {"--to", "carol@example.test", "--subject", "Mine", "mailto:bob@example.test?subject=Theirs&body=B"},
     with(to({"bob@example.test", "carol@example.test"}), QStringLiteral("Mine"), QStringLiteral("B"))},

    // Malformed links: a warning and the empty window, never a half-read link.
    {"MalformedBadEscape", {"mailto:bob@example.test?subject=100%"}, {}, Action::OpenWindow, 0, "percent escape"},
    {"MalformedBadHexDigit", {"mailto:bob@example.test?subject=%G1"}, {}, Action::OpenWindow, 0, "percent escape"},
    {"MalformedNotUtf8", {"mailto:bob@example.test?subject=caf%E9"}, {}, Action::OpenWindow, 0, "UTF-8"},
    {"MalformedFieldWithoutValue", {"mailto:bob@example.test?subject"}, {}, Action::OpenWindow, 0, "name=value"},
    {"MalformedSpace", {"mailto:bob@example.test?subject=a b"}, {}, Action::OpenWindow, 0, "space"},
    {"MalformedFragment", {"mailto:bob@example.test#top"}, {}, Action::OpenWindow, 0, "fragment"},
    {"NotAMailtoUrl", {"http://example.test/"}, {}, Action::OpenWindow, 0, "does not start with mailto:"},
    {"AFileIsNotALink", {"/home/ann/letter.txt"}, {}, Action::OpenWindow, 0, "does not start with mailto:"},
    {"TwoLinks", {"mailto:a@example.test", "mailto:b@example.test"}, {}, Action::OpenWindow, 0, "one mailto: link"},
    {"MalformedLinkKeepsTheOptions", {"--subject", "S", "mailto:%"}, with({}, QStringLiteral("S")),
     Action::OpenWindow, 0, "percent escape"},
};

class CommandLineTable : public ::testing::TestWithParam<Row>
{
};

TEST_P(CommandLineTable, AsksForWhatItNames)
{
    const Row& row = GetParam();
    QByteArray input = row.standardInput;
    QBuffer standardInput(&input);
    const CommandLine line = parseCommandLine(QStringList{QStringLiteral("quillpost")} + row.arguments, standardInput);

    EXPECT_EQ(line.action, row.action) << line.text.toStdString();
    EXPECT_EQ(line.exitCode, row.exitCode);
    EXPECT_EQ(line.fields.to, row.fields.to);
    EXPECT_EQ(line.fields.cc, row.fields.cc);
    EXPECT_EQ(line.fields.bcc, row.fields.bcc);
    EXPECT_EQ(line.fields.subject, row.fields.subject);
    EXPECT_EQ(line.fields.body, row.fields.body);
    const QString says = QString::fromUtf8(row.says);
    if (says.isEmpty()) {
        EXPECT_TRUE(line.text.isEmpty()) << line.text.toStdString();
    } else {
        EXPECT_TRUE(line.text.contains(says)) << line.text.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLineTable, ::testing::ValuesIn(kRows), RowName());

TEST(CommandLine, ReadsTheBodyFromAFile)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("Dear Bob,\r\n\r\nsee you.\r\n");
    file.close();
    QBuffer none;
    const CommandLine line = parseCommandLine({QStringLiteral("quillpost"), QStringLiteral("--body-file"), file.fileName()}, none);
    EXPECT_EQ(line.action, Action::OpenWindow);
    EXPECT_EQ(line.fields.body, QStringLiteral("Dear Bob,\n\nsee you.\n"));
}

// The fill step puts every part into its field (Cc and Bcc into the copies window's), leaves the
// server and sender as they were, and starts nothing.
TEST(FillComposeWindow, FillsToCopiesSubjectAndMessage)
{
    QPointer<formMain> window = driver::openComposeWindow();
    window->txtServer->setText(QStringLiteral("mail.example.test"));
    ComposeFields fields = copies(to({"ann@example.test", "bob@example.test"}), {"carol@example.test"}, {"eve@example.test"});
    fields.subject = QStringLiteral("Hi there");
    fields.body = QStringLiteral("Line 1\nLine 2");

    const QStringList leftOut = fillComposeWindow(*window, fields);

    EXPECT_EQ(window->txtTo->Text(), QStringLiteral("ann@example.test, bob@example.test"));
    EXPECT_EQ(window->txtSubject->Text(), QStringLiteral("Hi there"));
    EXPECT_EQ(window->txtMessage->Text(), QStringLiteral("Line 1\r\nLine 2"));
    EXPECT_EQ(window->txtServer->Text(), QStringLiteral("mail.example.test"));
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail")) << "nothing may start by itself";
    EXPECT_TRUE(leftOut.isEmpty());
    EXPECT_EQ(window->copiesCc(), QStringLiteral("carol@example.test"));
    EXPECT_EQ(window->copiesBcc(), QStringLiteral("eve@example.test"));
    EXPECT_EQ(window->cmdCopies->Caption(), QStringLiteral("Cc/Bcc (2)"));

    // Fields the command line did not name stay as they are.
    EXPECT_TRUE(fillComposeWindow(*window, {}).isEmpty());
    EXPECT_EQ(window->txtSubject->Text(), QStringLiteral("Hi there"));
    EXPECT_EQ(window->copiesBcc(), QStringLiteral("eve@example.test"));
    driver::closeEverything(window);
}

// A link opens the message it names: a draft kept from an earlier run neither overwrites its fields
// nor mixes into them, and the link's message becomes the draft.
TEST(FillComposeWindow, ALinkIsNotOverwrittenByAKeptDraft)
{
    DraftStore store;
    ASSERT_TRUE(store.save({QStringLiteral("old@example.test"), QStringLiteral("Old"), QStringLiteral("old text"),
                            QStringLiteral("oldcc@example.test"), QString()}));
    QPointer<formMain> window = new formMain;
    ComposeFields fields = to({"bob@example.test"});
    fields.subject = QStringLiteral("Hi there");
    EXPECT_TRUE(fillComposeWindow(*window, fields).isEmpty());
    window->Show();

    EXPECT_EQ(window->txtTo->Text(), QStringLiteral("bob@example.test"));
    EXPECT_EQ(window->txtSubject->Text(), QStringLiteral("Hi there"));
    EXPECT_EQ(window->txtMessage->Text(), QString());
    EXPECT_EQ(window->copiesCc(), QString());
    window->Unload();
    EXPECT_EQ(store.load().recipients, QStringLiteral("bob@example.test"));
    EXPECT_EQ(store.load().cc, QString());
    driver::closeEverything(window);
    store.remove();
}

} // namespace
