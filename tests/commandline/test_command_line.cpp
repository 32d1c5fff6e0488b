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
#include "support/test_paths.h"

#include <QBuffer>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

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
    {"HelpNamesBccAndAttach", {"--help"}, {}, Action::PrintAndEnd, 0, "--bcc <address>"},
    {"HelpSaysFilesGoWithTheMessage", {"--help"}, {}, Action::PrintAndEnd, 0, "with files attached"},
    {"ShortHelp", {"-h"}, {}, Action::PrintAndEnd, 0, "Usage: quillpost"},
    {"Version", {"--version"}, {}, Action::PrintAndEnd, 0, "quillpost 1.0"},
    {"ShortVersion", {"-v"}, {}, Action::PrintAndEnd, 0, "quillpost 1.0"},

    // Each option.
    {"ToRepeated", {"--to", "ann@example.test", "--to=bob@example.test"},
     to({"ann@example.test", "bob@example.test"})},
    {"Cc", {"--cc", "carol@example.test"}, copies({}, {"carol@example.test"}, {})},
    {"BccRepeated", {"--bcc", "eve@example.test", "--bcc=fay@example.test"},
     copies({}, {}, {"eve@example.test", "fay@example.test"})},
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
    EXPECT_EQ(line.fields.attachments, QStringList());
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

// --attach names files as the send will take them: each one looked at and opened now, so what cannot
// go is refused before any window, and the rest handed on as absolute paths. Several files after one
// --attach are what a file manager hands the desktop entry's "quillpost --attach %F".
TEST(CommandLine, AttachesReadableFilesAndRefusesTheOthers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto file = [&](const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("bytes");
        return dir.filePath(name);
    };
    const QString one = file(u"one.txt"_qs);
    const QString two = file(u"two words.pdf"_qs);
    const QString three = file(u"three.jpg"_qs);
    const QString folder = dir.filePath(u"folder"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString pipe = dir.filePath(u"pipe"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString gone = dir.filePath(u"gone.txt"_qs);

    struct Case
    {
        const char* name;
        QStringList arguments;
        QStringList attached;
        QStringList to = {};
        const char* refusal = nullptr;
    };
    const Case cases[] = {
        {"repeated", {u"--attach"_qs, one, u"--attach="_qs + two}, {one, two}},
        {"relative to the folder it was started in", {u"--attach"_qs, u"one.txt"_qs}, {one}},
        {"a file manager's several files", {u"--attach"_qs, one, two, three}, {one, two, three}},
        {"files then a link", {u"--attach"_qs, one, two, u"mailto:bob@example.test"_qs}, {one, two},
         {u"bob@example.test"_qs}},
        {"files then an option", {u"--attach"_qs, one, u"--to"_qs, u"bob@example.test"_qs}, {one},
         {u"bob@example.test"_qs}},
        {"missing", {u"--attach"_qs, one, u"--attach"_qs, gone}, {}, {}, "is not there"},
        {"missing among a file manager's", {u"--attach"_qs, one, gone}, {}, {}, "is not there"},
        {"folder", {u"--attach"_qs, folder}, {}, {}, "is a folder or a device, not a file"},
        {"pipe", {u"--attach"_qs, pipe}, {}, {}, "is a pipe, not a file"},
    };
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer none;
        const CommandLine line = parseCommandLine(QStringList{u"quillpost"_qs} + c.arguments, none);
        if (c.refusal != nullptr) {
            EXPECT_EQ(line.action, Action::Refuse);
            EXPECT_EQ(line.exitCode, 2);
            EXPECT_TRUE(line.text.contains(QString::fromUtf8(c.refusal))) << line.text.toStdString();
            EXPECT_TRUE(line.text.contains(u"Nothing was opened or sent."_qs)) << line.text.toStdString();
            continue;
        }
        EXPECT_EQ(line.action, Action::OpenWindow) << line.text.toStdString();
        EXPECT_EQ(line.fields.attachments, c.attached);
        EXPECT_EQ(line.fields.to, c.to);
        EXPECT_TRUE(line.text.isEmpty()) << line.text.toStdString();
    }
    QDir::setCurrent(before);
}

// The built program itself ends with exit status 2 and says why, and shows no window: with a display
// at hand it would otherwise stay open until closed.
TEST(CommandLine, TheProgramRefusesAFileItCannotReadBeforeAnyWindow)
{
    const QString program = test_paths::build("/quillpost");
    ASSERT_TRUE(QFile::exists(program)) << "build the quillpost target first";
    QTemporaryDir dir;
    const QString gone = dir.filePath(u"gone.txt"_qs);
    QProcess quillpost;
    quillpost.start(program, {u"--to"_qs, u"bob@example.test"_qs, u"--attach"_qs, gone});
    ASSERT_TRUE(quillpost.waitForFinished(20000)) << "the window opened";
    EXPECT_EQ(quillpost.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(quillpost.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(quillpost.readAllStandardError());
    EXPECT_TRUE(said.contains(gone)) << said.toStdString();
    EXPECT_TRUE(quillpost.readAllStandardOutput().isEmpty());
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
    EXPECT_TRUE(window->attachments().isEmpty());

    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ComposeFields files;
    files.attachments = {file.fileName()};
    EXPECT_TRUE(fillComposeWindow(*window, files).isEmpty());
    EXPECT_EQ(window->attachments(), QStringList{file.fileName()});
    EXPECT_NE(window->cmdAttach->Caption(), window->cmdAttach->Caption().section(u'(', 0, 0)) << "the button counts it";

    // Fields the command line did not name stay as they are.
    EXPECT_TRUE(fillComposeWindow(*window, {}).isEmpty());
    EXPECT_EQ(window->txtSubject->Text(), QStringLiteral("Hi there"));
    EXPECT_EQ(window->copiesBcc(), QStringLiteral("eve@example.test"));
    driver::closeEverything(window);
}

// A link opens the message it names in a draft of its own: a draft kept from an earlier run neither
// overwrites its fields nor mixes into them, and is itself left as it was.
TEST(FillComposeWindow, ALinkNeitherTakesNorOverwritesAKeptDraft)
{
    const DraftStore::Draft kept{QStringLiteral("old@example.test"), QStringLiteral("Old"), QStringLiteral("old text"),
                                 QStringLiteral("oldcc@example.test"), QString()};
    QString keptFile;
    {
        DraftStore store;
        ASSERT_TRUE(store.save(kept));
        keptFile = store.fileName();
    }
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
    EXPECT_EQ(DraftStore::read(keptFile), kept);
    const QStringList files = DraftStore::keptFiles();
    ASSERT_EQ(files.size(), 2) << files.join(u' ').toStdString();
    const QString linkFile = files.at(files.at(0) == keptFile ? 1 : 0);
    EXPECT_EQ(DraftStore::read(linkFile).recipients, QStringLiteral("bob@example.test"));
    EXPECT_EQ(DraftStore::read(linkFile).cc, QString());
    driver::closeEverything(window);
}

// Copies a link adds are read in the window before Send Mail, not only counted on the Cc/Bcc button:
// a line above the message lists them, and where it cannot hold them all, Send Mail lists every
// recipient in a box first, and No sends nothing.
TEST(FillComposeWindow, ALinkCannotAddAReaderTheWindowDoesNotShow)
{
    QBuffer none;
    const CommandLine line = parseCommandLine(
        {u"quillpost"_qs, u"mailto:bob@example.test?cc=carol@example.test&bcc=eve@example.test"_qs}, none);
    QPointer<formMain> window = driver::openComposeWindow();
    ASSERT_TRUE(window->lblCopies->isHidden()) << "no copies, no line";
    EXPECT_TRUE(fillComposeWindow(*window, line.fields).isEmpty());

    EXPECT_TRUE(window->lblCopies->isVisible());
    EXPECT_EQ(window->lblCopies->Caption(), u"Cc: carol@example.test   Bcc: eve@example.test"_qs);
    // In the window under the message box, which makes room for it, clear of every button and field.
    const QRect shown = window->lblCopies->geometry();
    EXPECT_TRUE(window->rect().contains(shown));
    for (QWidget* other : std::initializer_list<QWidget*>{window->txtMessage, window->Shape2, window->cmdSend,
                                                          window->cmdClear, window->cmdAbout, window->shapeStatus}) {
        EXPECT_FALSE(shown.intersects(other->geometry())) << other->objectName().toStdString();
    }
    EXPECT_GE(shown.width(), window->txtMessage->width());
    const int textWidth = window->lblCopies->fontMetrics().horizontalAdvance(window->lblCopies->Caption());
    EXPECT_LE(textWidth, shown.width()) << "shown whole, not cut at the edge";

    // More copies than the line holds.
    QStringList many;
    for (int i = 1; i <= 6; ++i) {
        many << u"hidden%1@example.test"_qs.arg(i);
    }
    window->txtServer->setText(u"127.0.0.1:1"_qs);
    window->txtFrom->setText(u"alice@example.test"_qs);
    window->txtSubject->setText(u"Hello"_qs);
    window->txtMessage->setText(u"Hi"_qs);
    window->setCopies(u"carol@example.test"_qs, many.join(u", "_qs));
    EXPECT_NE(window->lblCopies->Caption(), u"Cc: carol@example.test   Bcc: "_qs + many.join(u", "_qs));
    EXPECT_TRUE(window->lblCopies->ToolTipText().contains(many.constLast()));

    QString asked;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box->isVisible() && box->button(QMessageBox::No) != nullptr) {
            asked = box->text();
            box->button(QMessageBox::No)->click();
        }
    });
    answer.start(10);
    driver::click(window->cmdSend);
    ASSERT_TRUE(driver::waitFor([&] { return !asked.isEmpty(); }));
    EXPECT_TRUE(asked.contains(u"To: bob@example.test"_qs)) << asked.toStdString();
    EXPECT_TRUE(asked.contains(u"Cc: carol@example.test"_qs)) << asked.toStdString();
    for (const QString& address : many) {
        EXPECT_TRUE(asked.contains(address)) << address.toStdString();
    }
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail")) << "No sends nothing";
    EXPECT_FALSE(window->session().isSending());

    // Without copies the line goes and the message box has its whole height again.
    const int shortened = window->txtMessage->height();
    window->setCopies(QString(), QString());
    EXPECT_TRUE(window->lblCopies->isHidden());
    EXPECT_GT(window->txtMessage->height(), shortened);
    driver::closeEverything(window);
}

} // namespace
