// The settings window opened from the compose window and worked with real Qt events offscreen: what
// Save hands over and remembers (checked again by a child process of this program, as a new run),
// what Cancel leaves alone, the warning before a login goes out in clear, and the words for what
// Automatic does.
#include "driver/window_driver.h"
#include "settings_steps.h"
#include "support/test_paths.h"

#include "controls/FlatCheckBox.h"
#include "controls/FlatChoice.h"
#include "platform/forms/label.h"
#include "settings/SettingsStore.h"
#include "support/loopback_addresses.h"
#include "support/recording_api.h"
#include "support/test_ca.h"
#include "send/SendWords.h"
#include "windows/formSettings.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace driver;
using namespace settings_steps;

namespace {

const QString kPassword = QStringLiteral("Pw-not-in-files-7");
const QString kSender = QStringLiteral("ann@example.org");
// A file of certificates: Save refuses a CA file that a send could not use. A new run is handed the
// parent's, which it finds saved.
QString caFile()
{
    const QByteArray given = qgetenv("QP_PARENT_CA_FILE");
    if (!given.isEmpty()) {
        return QFile::decodeName(given);
    }
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    EXPECT_NE(ca, nullptr) << why.toStdString();
    return ca != nullptr ? ca->caFile() : QString();
}

class SettingsWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = openComposeWindow();
        ASSERT_TRUE(window->isActiveWindow());
        window->txtServer->setText(QStringLiteral("mail.invalid:587"));
        window->txtFrom->setText(kSender);
    }

    void TearDown() override { closeEverything(window); }

    formSettings* openSettings() { return settings_steps::openSettings(window); }

    static bool closed() { return !formSettings::instance().exists(); }

    QPointer<formMain> window;
};

// Clicks the given button of the next message box once it is open; records its text.
void answerBox(QMessageBox::StandardButton answer, QString* text)
{
    QTimer::singleShot(0, [answer, text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            answerBox(answer, text);
            return;
        }
        *text = box->text();
        box->button(answer)->click();
    });
}

// Picks the file in Qt's own file dialog once it is open.
void pickFile(const QString& path, bool* wasQtDialog)
{
    QTimer::singleShot(0, [path, wasQtDialog] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            pickFile(path, wasQtDialog);
            return;
        }
        *wasQtDialog = dialog->testOption(QFileDialog::DontUseNativeDialog);
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

TEST_F(SettingsWindowTest, EveryFieldFilledByKeysAndClicksIsSavedAndANewRunShowsItBack)
{
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    // Modal to the compose window and centred on it.
    EXPECT_EQ(QApplication::activeModalWidget(), settings);
    EXPECT_EQ(settings->geometry().center(), window->geometry().center());
    EXPECT_EQ(settings->lblKeyring->Caption(), SendWords::kNoKeyring);

    clickOption(settings, StartTls);
    click(settings->cmdUseSender);
    EXPECT_EQ(settings->txtUser->Text(), kSender);
    click(editorOf(settings->txtUser));
    // Tab runs on through the inputs: password, the check box, the CA file.
    QTest::keyClick(settings->windowHandle(), Qt::Key_Tab);
    type(settings, kPassword);
    auto* passwordLine = qobject_cast<QLineEdit*>(editorOf(settings->txtPassword));
    EXPECT_EQ(passwordLine->echoMode(), QLineEdit::Password);
    QTest::keyClick(settings->windowHandle(), Qt::Key_Tab);
    QTest::keyClick(settings->windowHandle(), Qt::Key_Space);
    EXPECT_TRUE(settings->chkRemember->isChecked());
    bool wasQtDialog = false;
    pickFile(caFile(), &wasQtDialog);
    click(settings->cmdBrowse);
    EXPECT_TRUE(wasQtDialog);
    EXPECT_EQ(settings->txtCaFile->Text(), caFile());
    click(editorOf(settings->txtCaFile));
    QTest::keyClick(settings->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(waitFor(closed));

    const ConnectionSettings expected{SendRequest::Security::StartTls, kSender, caFile(), true};
    EXPECT_EQ(window->connectionSettings(), expected);
    EXPECT_TRUE(window->hasPassword());

    // The file: the keys and the words this run wrote.
    QSettings file(SettingsStore::fileName(), QSettings::IniFormat);
    EXPECT_EQ(file.value("connection/security").toString(), QStringLiteral("starttls"));
    EXPECT_EQ(file.value("connection/user").toString(), kSender);
    EXPECT_EQ(file.value("connection/caFile").toString(), caFile());
    EXPECT_EQ(file.value("connection/rememberPassword").toBool(), true);

    // A send remembers the server and sender as it starts. The lookup is held unanswered, so the
    // send is still under way when the test stops it: a real lookup of an .invalid name can fail
    // while click() runs the event loop and end the send.
    RecordingApi api;
    api.onLookup = [](const char*) { return std::optional<QStringList>(); };
    window->txtTo->setText(QStringLiteral("bob@example.net"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi"));
    click(window->cmdSend);
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    click(window->cmdSend);
    file.sync();
    EXPECT_EQ(file.value("compose/server").toString(), QStringLiteral("mail.invalid:587"));
    EXPECT_EQ(file.value("compose/sender").toString(), kSender);
    EXPECT_EQ(file.allKeys().size(), 6) << file.allKeys().join(u' ').toStdString();

    // A new run of the program with the same settings folder; no draft of this message comes back.
    click(window->cmdClear);
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QP_PARENT_CA_FILE"_qs, caFile());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=SettingsNewRun.DISABLED_ShowsTheSavedSettings")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[  PASSED  ] 1 test"))) << said.toStdString();
}

// Run only as the child above: a fresh process reading what the parent saved.
TEST(SettingsNewRun, DISABLED_ShowsTheSavedSettings)
{
    QPointer<formMain> window = openComposeWindow();
    EXPECT_EQ(window->txtServer->Text(), QStringLiteral("mail.invalid:587"));
    EXPECT_EQ(window->txtFrom->Text(), kSender);
    EXPECT_TRUE(window->txtTo->Text().isEmpty());
    // The first empty input has the focus.
    EXPECT_EQ(QApplication::focusWidget(), editorOf(window->txtTo));
    EXPECT_FALSE(window->hasPassword());

    click(window->cmdSettings);
    ASSERT_TRUE(waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isVisible(); }));
    formSettings* settings = formSettings::instance().get();
    EXPECT_EQ(settings->chcSecurity->current(), int(StartTls));
    EXPECT_EQ(settings->txtUser->Text(), kSender);
    EXPECT_TRUE(settings->txtPassword->Text().isEmpty());
    EXPECT_TRUE(settings->chkRemember->isChecked());
    EXPECT_EQ(settings->txtCaFile->Text(), caFile());
    closeEverything(window);
}

struct CancelWay {
    const char* name;
    std::function<void(formSettings*)> act;
};

class SettingsCancelTest : public SettingsWindowTest, public ::testing::WithParamInterface<CancelWay>
{
};

TEST_P(SettingsCancelTest, ChangesNothing)
{
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickOption(settings, Tls);
    click(editorOf(settings->txtUser));
    type(settings, QStringLiteral("someone"));
    settings->txtPassword->setText(kPassword);
    GetParam().act(settings);
    ASSERT_TRUE(waitFor(closed));

    EXPECT_EQ(window->connectionSettings(), ConnectionSettings{});
    EXPECT_FALSE(window->hasPassword());
    EXPECT_FALSE(QFile::exists(SettingsStore::fileName()));
    // The compose window works again.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SettingsCancelTest,
    ::testing::Values(CancelWay{"CancelButton", [](formSettings* s) { click(s->cmdCancel); }},
                      CancelWay{"Escape",
                                [](formSettings* s) { QTest::keyClick(s->windowHandle(), Qt::Key_Escape); }},
                      CancelWay{"CloseImage", [](formSettings* s) { click(closeImageOf(s->FormControl1)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, NoneWithALoginWarnsAndNeedsASecondYes)
{
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    click(settings->cmdUseSender);

    // Refused: the choice goes back to what it was.
    QString warning;
    answerBox(QMessageBox::No, &warning);
    clickOption(settings, None);
    EXPECT_TRUE(warning.contains(QStringLiteral("unencrypted"))) << warning.toStdString();
    EXPECT_EQ(settings->chcSecurity->current(), int(Automatic));

    answerBox(QMessageBox::Yes, &warning);
    clickOption(settings, None);
    EXPECT_EQ(settings->chcSecurity->current(), int(None));
    click(settings->cmdSave);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_EQ(window->connectionSettings().security, SendRequest::Security::None);
}

TEST_F(SettingsWindowTest, ALoginTypedAfterChoosingNoneIsAskedAboutOnSave)
{
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    clickOption(settings, None);
    EXPECT_EQ(QApplication::activeModalWidget(), settings) << "no login yet: nothing to warn about";
    click(settings->cmdUseSender);

    QString warning;
    answerBox(QMessageBox::No, &warning);
    click(settings->cmdSave);
    EXPECT_FALSE(warning.isEmpty());
    // Refused: nothing saved, the window stays open for another choice.
    EXPECT_FALSE(closed());
    EXPECT_FALSE(QFile::exists(SettingsStore::fileName()));
    EXPECT_EQ(window->connectionSettings(), ConnectionSettings{});
    click(settings->cmdCancel);
}

TEST_F(SettingsWindowTest, AnEmptyPasswordKeepsTheOneHeldAndAnotherUserDropsIt)
{
    window->setConnectionSettings({SendRequest::Security::Automatic, kSender, QString(), false});
    window->setPassword(SecretBytes::fromText(kPassword));
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->txtPassword->Text().isEmpty());
    click(settings->cmdSave);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_TRUE(window->hasPassword());

    settings = openSettings();
    ASSERT_NE(settings, nullptr);
    settings->txtUser->setText(QStringLiteral("someone-else"));
    click(settings->cmdSave);
    ASSERT_TRUE(waitFor(closed));
    EXPECT_FALSE(window->hasPassword());
}

TEST_F(SettingsWindowTest, TheSettingsButtonIsLockedWhileASendRuns)
{
    // A server that takes the connection and never greets, so the send lasts until Stop.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kSilentForSettings)), loopback::kPort));
    window->txtServer->setText(loopback::withPort(loopback::kSilentForSettings));
    window->txtTo->setText(QStringLiteral("bob@example.net"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi"));
    click(window->cmdSend);
    ASSERT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    EXPECT_FALSE(window->cmdSettings->isEnabled());
    click(window->cmdSettings);
    QTest::qWait(50);
    EXPECT_FALSE(formSettings::instance().exists() && formSettings::instance()->isVisible());

    click(window->cmdSend);
    EXPECT_TRUE(window->cmdSettings->isEnabled());
    ASSERT_NE(openSettings(), nullptr);
    click(formSettings::instance()->cmdCancel);
}

TEST_F(SettingsWindowTest, TheLineUnderTheChooserFollowsTheLoginTyped)
{
    window->txtServer->setText(QStringLiteral("mail.invalid:2525"));
    formSettings* settings = openSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->lblAutomatic->Caption(), QStringLiteral("Port 2525: no encryption, as plain SMTP"));
    click(editorOf(settings->txtUser));
    type(settings, QStringLiteral("ann"));
    EXPECT_EQ(settings->lblAutomatic->Caption(),
              QStringLiteral("Port 2525: STARTTLS required, as a login never travels in clear"));
    // Another protection chosen: the line says what that one does.
    clickOption(settings, Tls);
    EXPECT_EQ(settings->lblAutomatic->Caption(), QStringLiteral("Port 2525: encrypted from the start"));
    QString warning;
    answerBox(QMessageBox::Yes, &warning);
    clickOption(settings, None);
    ASSERT_EQ(settings->chcSecurity->current(), int(None));
    EXPECT_EQ(settings->lblAutomatic->Caption(),
              QStringLiteral("Port 2525: no encryption: the login and the message travel in clear"));
    click(settings->cmdCancel);
}

struct LineRow {
    const char* name;
    const char* server;
    bool login;
    const char* line;
    SendRequest::Security security = SendRequest::Security::Automatic;
};

class AutomaticLineTest : public ::testing::TestWithParam<LineRow>
{
};

TEST_P(AutomaticLineTest, SaysWhatAutomaticDoes)
{
    EXPECT_EQ(formSettings::automaticLine(QString::fromUtf8(GetParam().server), GetParam().login,
                                          GetParam().security),
              QString::fromUtf8(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Ports, AutomaticLineTest,
    ::testing::Values(
        LineRow{"Port465", "smtp.example.org:465", false, "Port 465: encrypted from the start"},
        LineRow{"Port465WithLogin", "smtp.example.org:465", true, "Port 465: encrypted from the start"},
        LineRow{"Port587", "smtp.example.org:587", false, "Port 587: STARTTLS required"},
        LineRow{"NoPortIs25", " smtp.example.org ", false, "Port 25: no encryption, as plain SMTP"},
        LineRow{"Port25WithLogin", "smtp.example.org:25", true,
                "Port 25: STARTTLS required, as a login never travels in clear"},
        LineRow{"Empty", "", false, "Automatic follows the server's port: 465, 587 or another"},
        LineRow{"BadPort", "smtp.example.org:99999", false,
                "Automatic follows the server's port: 465, 587 or another"},
        // A protection chosen by hand is what the line describes, whatever the port would give.
        LineRow{"NoneChosenOn587", "smtp.example.org:587", true,
                "Port 587: no encryption: the login and the message travel in clear", SendRequest::Security::None},
        LineRow{"TlsChosenOn25", "smtp.example.org", false, "Port 25: encrypted from the start",
                SendRequest::Security::Tls},
        LineRow{"StartTlsChosenOn465", "smtp.example.org:465", true, "Port 465: STARTTLS required",
                SendRequest::Security::StartTls},
        LineRow{"StartTlsChosenWithoutServer", "", false, "STARTTLS: STARTTLS required",
                SendRequest::Security::StartTls}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
