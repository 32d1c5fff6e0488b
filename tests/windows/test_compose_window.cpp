// The compose window, offscreen, driven through real mouse and key events.
#include "driver/window_driver.h"

#include "platform/forms/label.h"
#include "platform/forms/shape.h"
#include "platform/window_calls.h"
#include "support/held_port.h"
#include "support/loopback_addresses.h"
#include "support/recording_api.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kReady = QStringLiteral("Status : Ready to e-mail");
// Names under .invalid never resolve: a send to one ends at once with "Cannot resolve".
const QString kNowhere = QStringLiteral("mail.invalid");
// A server that takes the connection and never greets: a send to it stays in its sending state.
const QString kSilent = loopback::withPort(loopback::kSilentServer);

class ComposeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        silent.listen(QHostAddress(QString::fromLatin1(loopback::kSilentServer)), loopback::kPort);
    }

    void TearDown() override { closeEverything(window); }

    void fill(const QString& server, const QString& from, const QString& to, const QString& subject,
              const QString& message)
    {
        window->txtServer->setText(server);
        window->txtFrom->setText(from);
        window->txtTo->setText(to);
        window->txtSubject->setText(subject);
        window->txtMessage->setText(message);
    }

    void fillValid(const QString& server = kNowhere)
    {
        fill(server, QStringLiteral("ann@example.org"), QStringLiteral("bob@example.net"),
             QStringLiteral("Hello"), QStringLiteral("Hi Bob"));
    }

    QStringList texts() const
    {
        return {window->txtServer->Text(), window->txtFrom->Text(), window->txtTo->Text(),
                window->txtSubject->Text(), window->txtMessage->Text()};
    }

    // Whether the five inputs take typing.
    QList<bool> editable() const
    {
        return {window->txtServer->Enabled() != 0, window->txtFrom->Enabled() != 0,
                window->txtTo->Enabled() != 0, window->txtSubject->Enabled() != 0,
                !window->txtMessage->Locked()};
    }

    // The widgets that take the keys of the five inputs, in tab order.
    QList<QWidget*> inputEditors() const
    {
        return {editorOf(window->txtServer), editorOf(window->txtFrom), editorOf(window->txtTo),
                editorOf(window->txtSubject), window->txtMessage->editor()};
    }

    void expectReady()
    {
        EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail"));
        EXPECT_EQ(editable(), QList<bool>(5, true));
    }

    QPointer<formMain> window;
    QTcpServer silent;
};

TEST_F(ComposeWindowTest, LoadLaysOutTheFrameAndStartsReady)
{
    EXPECT_EQ(window->Caption(), QStringLiteral("Quillpost"));
    EXPECT_EQ(window->Width(), 5850);
    EXPECT_EQ(window->Height(), 5655);
    EXPECT_EQ(window->size(), QSize(390, 377));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::Tool)); // it has a taskbar button
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    // Every control of the window after Load, in twips: one row per control, and a control added
    // to the window gets its row here.
    struct Place {
        const char* name;
        QWidget* control;
        float left, top, width, height;
    };
    auto* shapeBorder = window->shapeBorder;
    const Place places[] = {
        {"txtServer", window->txtServer, 2640, 600, 2895, 330},
        {"txtFrom", window->txtFrom, 2640, 1080, 2895, 330},
        {"txtTo", window->txtTo, 2640, 1560, 2895, 330},
        {"txtSubject", window->txtSubject, 2640, 2040, 2895, 330},
        {"txtMessage", window->txtMessage, 233, 2790, 5350, 1760},
        {"FormControl1", window->FormControl1, 0, 0, 5840, 390},
        {"Label1", window->Label1, 1080, 600, 1455, 255},
        {"Label2", window->Label2, 480, 1080, 2055, 255},
        {"Label3", window->Label3, 120, 1560, 2415, 255},
        {"Label4", window->Label4, 1560, 2040, 975, 255},
        {"cmdSend", window->cmdSend, 458, 4800, 1335, 375},
        {"Label5", window->Label5, 120, 2400, 975, 255},
        {"lblStatus", window->lblStatus, 105, 5345, 5640, 195},
        {"cmdClear", window->cmdClear, 2258, 4800, 1335, 375},
        {"cmdAbout", window->cmdAbout, 4058, 4800, 1335, 375},
        {"Shape2", window->Shape2, 165, 2715, 5535, 1905},
        {"shapeStatus", window->shapeStatus, 60, 5325, 5730, 260},
        {"shapeBorder", shapeBorder, 15, 15, 5820, 5625},
        {"cmdSettings", window->cmdSettings, 150, 585, 870, 360},
        {"cmdCopies", window->cmdCopies, 150, 2025, 1215, 360},
        {"cmdAttach", window->cmdAttach, 1215, 2385, 1215, 315},
        {"cmdLog", window->cmdLog, 4485, 2385, 1080, 315},
    };
    const auto rectOf = [](const forms::Control* c) { return QRectF(c->Left(), c->Top(), c->Width(), c->Height()); };
    for (const Place& p : places) {
        auto* c = static_cast<forms::Control*>(p.control);
        SCOPED_TRACE(p.name);
        EXPECT_EQ(rectOf(c), QRectF(p.left, p.top, p.width, p.height));
        // The pixels follow the twips.
        EXPECT_EQ(c->geometry(), QRect(forms::twipsToPixels(p.left), forms::twipsToPixels(p.top),
                                       forms::twipsToPixels(p.width), forms::twipsToPixels(p.height)));
    }
    // The buttons put into empty parts of the rows lie on no other control (the window's outline
    // goes round everything).
    for (const forms::Control* added : {static_cast<forms::Control*>(window->cmdSettings),
                                        static_cast<forms::Control*>(window->cmdCopies),
                                        static_cast<forms::Control*>(window->cmdAttach),
                                        static_cast<forms::Control*>(window->cmdLog)}) {
        const QRectF placed = rectOf(added);
        for (const Place& p : places) {
            auto* other = static_cast<forms::Control*>(p.control);
            if (other != added && p.control != shapeBorder) {
                EXPECT_FALSE(placed.intersects(rectOf(other))) << added->objectName().toStdString() << " on " << p.name;
            }
        }
        EXPECT_TRUE(rectOf(shapeBorder).contains(placed));
    }
    EXPECT_EQ(shapeBorder->BorderWidth(), 2);
    EXPECT_EQ(window->Shape2->BorderWidth(), 1);

    EXPECT_EQ(texts(), QStringList(5, QString()));
    EXPECT_EQ(window->lblStatus->Caption(), kReady);
    EXPECT_EQ(window->FormControl1->Caption(), QStringLiteral("Quillpost v1.0 By Tamberlyn"));
    EXPECT_EQ(window->FormControl1->Minimize_Button(), 0);
    EXPECT_NE(window->FormControl1->AlwaysOnTop_Button(), 0);
    EXPECT_EQ(window->Label2->Caption(), QStringLiteral("Your e-mail address : "));
    EXPECT_EQ(window->Label2->Alignment(), forms::Label::RightJustify);
    EXPECT_EQ(window->cmdClear->Caption(), QStringLiteral("Clear"));
    expectReady();

    const QImage icon = window->windowIcon().pixmap(32, 32).toImage();
    EXPECT_EQ(icon.size(), QSize(32, 32));
}

// The Cc/Bcc button went into empty space: it covers no other control, and nothing but the frame
// drawn around the whole window covers it.
TEST_F(ComposeWindowTest, CopiesButtonOverlapsNothing)
{
    const auto place = [](const forms::Control* c) {
        return QRectF(c->Left(), c->Top(), c->Width(), c->Height());
    };
    const QRectF button = place(window->cmdCopies);
    EXPECT_EQ(button, QRectF(150, 2025, 1215, 360));
    for (const forms::Control* other : window->findChildren<forms::Control*>(Qt::FindDirectChildrenOnly)) {
        if (other == window->cmdCopies || other == window->shapeBorder) {
            continue;
        }
        SCOPED_TRACE(other->objectName().toStdString() + " " + other->metaObject()->className());
        EXPECT_FALSE(place(other).intersects(button));
    }
    EXPECT_TRUE(window->cmdCopies->isVisible());
}

TEST_F(ComposeWindowTest, DrawsBlackWithALightBlueTitleBarAndGreyOutlines)
{
    const QImage shot = window->grab().toImage();
    EXPECT_EQ(shot.pixelColor(200, 200), QColor(0, 0, 0));         // inside the message box
    EXPECT_EQ(shot.pixelColor(40, 12), QColor(0x60, 0x60, 0xF0));     // the title bar
    EXPECT_EQ(shot.pixelColor(1, 200), QColor(128, 128, 128));      // the window's outline
    EXPECT_EQ(shot.pixelColor(11, 250), QColor(128, 128, 128));     // around the message box
}

TEST_F(ComposeWindowTest, BlankOrAllSpaceInputShowsTheBoxAndChangesNothing)
{
    RecordingApi api;
    const QString spaces = QStringLiteral("   ");
    for (int blank = 0; blank < 5; ++blank) {
        for (const QString& empty : {QString(), spaces}) {
            SCOPED_TRACE(blank);
            fillValid();
            QStringList values = texts();
            values[blank] = empty;
            fill(values[0], values[1], values[2], values[3], values[4]);
            window->setStatusCaption(QStringLiteral("Status : earlier"));
            window->txtMessage->SetFocus();
            window->txtServer->SetFocus();
            api.clear();

            click(window->cmdSend);

            EXPECT_EQ(api.only({QStringLiteral("MsgBox")}),
                      QStringList{QStringLiteral("MsgBox(Please fillup all the text fields.,0,Quillpost)")});
            EXPECT_TRUE(api.only({QStringLiteral("socket"), QStringLiteral("WSAStartup")}).isEmpty());
            EXPECT_EQ(texts(), values);
            EXPECT_EQ(window->lblStatus->Caption(), QStringLiteral("Status : earlier"));
            expectReady();
            // The cursor waits in the first blank input.
            EXPECT_EQ(QApplication::focusWidget(), inputEditors().at(blank));
        }
    }
}

TEST_F(ComposeWindowTest, BlankBoxIsModalWithOneButtonAndNoIcon)
{
    ShownBox shown;
    answerNextBox(&shown);
    window->cmdSend_Click();
    EXPECT_EQ(shown.text, QStringLiteral("Please fillup all the text fields."));
    EXPECT_EQ(shown.title, QStringLiteral("Quillpost"));
    EXPECT_EQ(shown.icon, QMessageBox::NoIcon);
    EXPECT_EQ(shown.buttons, 1);
    expectReady();
}

TEST_F(ComposeWindowTest, SendLocksTheInputsBeforeConnectingToTheTrimmedServer)
{
    RecordingApi api;
    QString captionAtConnect;
    QList<bool> editableAtConnect;
    api.onSocket = [&](int af, int type, int protocol) {
        captionAtConnect = window->cmdSend->Caption();
        editableAtConnect = editable();
        return win32::realApi().socket(af, type, protocol);
    };
    // The lookup is held unanswered, so the send is still under way when the test looks: a real
    // lookup of an .invalid name can fail while click() runs the event loop and end the send.
    api.onLookup = [](const char*) { return std::optional<QStringList>(); };
    // Only line breaks is not blank; spaces around the server go, the field keeps them.
    fillValid(QStringLiteral("  ") + kNowhere + QStringLiteral(" "));
    window->txtMessage->setText(QStringLiteral("\r\n\r\n"));

    click(window->cmdSend);

    EXPECT_EQ(captionAtConnect, QStringLiteral("Stop"));
    EXPECT_EQ(editableAtConnect, QList<bool>(5, false));
    EXPECT_TRUE(api.calls.contains(QStringLiteral("inet_addr(mail.invalid)")));
    EXPECT_EQ(window->txtServer->Text(), QStringLiteral("  mail.invalid "));
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    EXPECT_TRUE(window->lblStatus->Caption().endsWith(kNowhere));
    EXPECT_TRUE(api.only({QStringLiteral("MsgBox")}).isEmpty());

    // Locked fields refuse typing; the message box keeps the focus it can take.
    window->txtFrom->SetFocus();
    type(window, QStringLiteral("x"));
    EXPECT_EQ(window->txtFrom->Text(), QStringLiteral("ann@example.org"));
}

TEST_F(ComposeWindowTest, StopUnlocksClosesAndKeepsTheText)
{
    ASSERT_TRUE(silent.isListening());
    fillValid(kSilent);
    click(window->cmdSend);
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    const QStringList before = texts();
    const win32::SOCKET socket = window->client().socketHandle();

    RecordingApi api;
    click(window->cmdSend);

    expectReady();
    EXPECT_EQ(window->lblStatus->Caption(), kReady);
    EXPECT_EQ(texts(), before);
    EXPECT_TRUE(api.calls.contains(QStringLiteral("closesocket(%1)").arg(socket)));
}

TEST_F(ComposeWindowTest, ClearEmptiesOnlyWhenReady)
{
    fillValid();
    window->setStatusCaption(QStringLiteral("Status : Your e-mail is successfully sent."));
    click(window->cmdClear);
    EXPECT_EQ(texts(), QStringList(5, QString()));
    EXPECT_EQ(window->lblStatus->Caption(), QStringLiteral("Status : Your e-mail is successfully sent."));
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Send Mail"));

    ASSERT_TRUE(silent.isListening());
    fillValid(kSilent);
    click(window->cmdSend);
    // Connected, and the greeting never comes: the window waits for Stop.
    const QString status = QStringLiteral("Status : Connected");
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == status; }));
    const QStringList sending = texts();
    click(window->cmdClear);
    EXPECT_EQ(texts(), sending);
    EXPECT_EQ(window->lblStatus->Caption(), status);
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
}

// A send the client ended by itself leaves the window ready with the reason on the status line:
// the button is Send Mail again, the fields take typing, Clear works.
TEST_F(ComposeWindowTest, AnEndingLeavesTheWindowReadyWithTheReason)
{
    fillValid();
    click(window->cmdSend);
    const QString status = QStringLiteral("Status : Cannot resolve ") + kNowhere;
    ASSERT_TRUE(waitFor([&] { return window->lblStatus->Caption() == status; }));
    expectReady();
    EXPECT_TRUE(window->cmdSettings->isEnabled());
    click(window->cmdClear);
    EXPECT_EQ(texts(), QStringList(5, QString()));
    EXPECT_EQ(window->lblStatus->Caption(), status);
}

TEST_F(ComposeWindowTest, ALineBreakInAOneLineFieldIsRefusedBeforeConnecting)
{
    RecordingApi api;
    for (int field = 0; field < 4; ++field) {
        for (const QString& brk : {QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n")}) {
            SCOPED_TRACE(field);
            fillValid();
            QStringList values = texts();
            values[field] = values[field] + brk + QStringLiteral("RCPT TO:<eve@example.com>");
            fill(values[0], values[1], values[2], values[3], values[4]);
            api.clear();

            click(window->cmdSend);

            EXPECT_EQ(api.only({QStringLiteral("MsgBox")}),
                      QStringList{QStringLiteral("MsgBox(Server, addresses and subject must each be on one "
                                                 "line.,0,Quillpost)")});
            EXPECT_TRUE(api.only({QStringLiteral("WSAStartup"), QStringLiteral("socket")}).isEmpty());
            EXPECT_EQ(texts(), values);
            expectReady();
        }
    }
    // A blank field is reported first, as before.
    fill(QStringLiteral("a\nb"), QString(), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"));
    api.clear();
    window->cmdSend_Click();
    EXPECT_EQ(api.only({QStringLiteral("MsgBox")}),
              QStringList{QStringLiteral("MsgBox(Please fillup all the text fields.,0,Quillpost)")});
}

TEST_F(ComposeWindowTest, TheClientsErrorPathResetsTheWindowThroughCmdSendClick)
{
    // A port held without listening: the connect is under way when the reply below comes in, and
    // no mail server of the machine's own is ever reached.
    const HeldPort held(loopback::kSmtpRefused);
    ASSERT_NE(held.port(), 0);
    fillValid(held.server());
    click(window->cmdSend);
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));

    RecordingApi api;
    api.onRecv = [](win32::SOCKET) { return QByteArray("554 No thanks\r\n"); };
    const SmtpClient& client = window->client();
    SmtpConnection::SocketWindowProc(client.socketWindow(), win32::UINT(client.winsockMessage()),
                                     client.socketHandle(), win32::FD_READ);

    EXPECT_EQ(api.only({QStringLiteral("MsgBox")}),
              QStringList{QStringLiteral("MsgBox(SMTP Error : 554 No thanks\\n\\nThe whole dialogue is in Log.,64,SMTP Error)")});
    expectReady();
    EXPECT_EQ(window->lblStatus->Caption(), kReady);
}

TEST_F(ComposeWindowTest, MessageTextKeepsNoBreakSpacesAndJoinsLinesWithCrLf)
{
    window->txtMessage->SetFocus();
    type(window, QStringLiteral("one\ntwo"));
    QTest::keyClick(window->windowHandle(), Qt::Key_Space, Qt::NoModifier);
    QKeyEvent nbsp(QEvent::KeyPress, Qt::Key_nobreakspace, Qt::NoModifier, QString(QChar(0x00A0)));
    QCoreApplication::sendEvent(window->txtMessage->editor(), &nbsp);
    EXPECT_EQ(window->txtMessage->Text(), QStringLiteral("one\r\ntwo ") + QChar(0x00A0));
}

TEST_F(ComposeWindowTest, StatusLineShowsItsWholeTextAsToolTip)
{
    const QString longStatus = QStringLiteral("Status : Connecting to ") + QString(80, u'm') + QStringLiteral(".example.org");
    window->setStatusCaption(longStatus);
    EXPECT_EQ(window->lblStatus->Caption(), longStatus);
    EXPECT_EQ(window->lblStatus->ToolTipText(), longStatus);
}

TEST_F(ComposeWindowTest, ClickingTheNextFieldWhileTypingMovesTheTyping)
{
    click(window->txtServer);
    type(window, QStringLiteral("mail.example.org"));
    hover(window->txtFrom);
    pressAndRelease(window->txtFrom);
    type(window, QStringLiteral("ann@example.org"));

    EXPECT_EQ(window->txtServer->Text(), QStringLiteral("mail.example.org"));
    EXPECT_EQ(window->txtFrom->Text(), QStringLiteral("ann@example.org"));
}

TEST_F(ComposeWindowTest, SendMailClicksWhileAFieldHasTheFocus)
{
    RecordingApi api;
    click(window->txtServer);
    type(window, QStringLiteral("x"));
    // The focused field keeps the pointer's moves; the press on the button still lands there.
    hover(window->cmdSend);
    pressAndRelease(window->cmdSend);
    EXPECT_EQ(api.only({QStringLiteral("MsgBox")}),
              QStringList{QStringLiteral("MsgBox(Please fillup all the text fields.,0,Quillpost)")});
}

TEST_F(ComposeWindowTest, CloseFromTheTitleBarEndsTheProgramWithTheAboutWindow)
{
    fillValid();
    click(window->cmdSend);
    click(window->cmdAbout);
    QPointer<formAbout> about = formAbout::instance().get();
    ASSERT_TRUE(about->isVisible());
    const win32::HWND notificationWindow = window->client().socketWindow();

    RecordingApi api;
    click(closeImageOf(window->FormControl1));

    EXPECT_TRUE(forms::App::isEnding());
    EXPECT_TRUE(window.isNull() || window->isUnloaded());
    EXPECT_FALSE(window.isNull() ? false : window->isVisible());
    EXPECT_TRUE(about.isNull() || !about->isVisible());
    EXPECT_FALSE(formAbout::instance().exists());
    // The connection goes with it; the second close after the unload finds nothing left.
    EXPECT_TRUE(api.calls.contains(QStringLiteral("DestroyWindow(%1)").arg(notificationWindow)));
    EXPECT_TRUE(api.only({QStringLiteral("MsgBox")}).isEmpty());
}

} // namespace
