// The whole program in process: SSL/TLS, a login and the CA file set through the settings window,
// the message typed into the compose window, and aiosmtpd at the other end speaking TLS from the
// first byte and requiring that login. The tests' CA is trusted only through the window's CA field.
// Afterwards the settings folder holds the settings and nothing of the password.
#include "driver/window_driver.h"

#include "controls/FlatChoice.h"
#include "settings/SettingsStore.h"
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "windows/formSettings.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QSettings>

#include <gtest/gtest.h>

using namespace driver;

namespace {

const QString kUser = QStringLiteral("ann");
const QString kPassword = QStringLiteral("Tls-login-Pw-42");

// Every file under `folder` that holds `needle`.
QStringList filesHolding(const QString& folder, const QByteArray& needle)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle)) {
            found << file.fileName();
        }
    }
    return found;
}

TEST(SettingsEndToEnd, TlsAndALoginSetInTheSettingsWindowSendAndOnlyTheSettingsAreWritten)
{
    LoginServer login = startLoginServer(loopback::kSettingsTls, kUser, kPassword);
    if (!login.skip.isEmpty()) {
        GTEST_SKIP() << login.skip.toStdString();
    }
    ASSERT_TRUE(login.server) << login.why.toStdString();
    const TestCa* ca = login.ca;
    auto& server = login.server;
    const QString address = QString::fromLatin1(loopback::kSettingsTls);

    QPointer<formMain> window = openComposeWindow();
    const auto typeInto = [](QWidget* field, const QString& text) {
        click(field);
        type(field->window(), text);
    };
    typeInto(editorOf(window->txtServer), loopback::withPort(loopback::kSettingsTls));
    typeInto(editorOf(window->txtFrom), u"ann@example.org"_qs);
    typeInto(editorOf(window->txtTo), u"bob@example.net"_qs);
    typeInto(editorOf(window->txtSubject), u"Sealed"_qs);
    typeInto(window->txtMessage->editor(), u"Hello with a login"_qs);

    click(window->cmdSettings);
    ASSERT_TRUE(waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); }));
    formSettings* settings = formSettings::instance().get();
    const QPoint tls = settings->chcSecurity->mapTo(settings, settings->chcSecurity->optionRect(1).center());
    QTest::mouseMove(settings->windowHandle(), tls);
    QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, tls);
    typeInto(editorOf(settings->txtUser), kUser);
    typeInto(editorOf(settings->txtPassword), kPassword);
    typeInto(editorOf(settings->txtCaFile), ca->caFile());
    click(settings->cmdSave);
    ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));

    click(window->cmdSend);
    ASSERT_TRUE(waitFor([&] { return window->cmdSend->Caption() == u"Send Mail"_qs; }, 30000))
        << window->lblStatus->Caption().toStdString();
    EXPECT_EQ(window->lblStatus->Caption(), u"Status : Your e-mail is successfully sent."_qs);

    ASSERT_TRUE(server->waitForMessages(1));
    const QJsonObject info = server->info(1);
    EXPECT_FALSE(info[u"tls"_qs].isNull()) << "the message came in clear";
    EXPECT_EQ(info[u"login"_qs].toString(), kUser);
    EXPECT_EQ(info[u"rcpt_tos"_qs].toArray(), QJsonArray{u"bob@example.net"_qs});
    closeEverything(window);

    // What the settings file holds, and that nothing under the folder holds the password.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_TRUE(SettingsStore::fileName().startsWith(folder + u'/'));
    const QSettings file(SettingsStore::fileName(), QSettings::IniFormat);
    const QStringList keys{u"compose/sender"_qs, u"compose/server"_qs, u"connection/caFile"_qs,
                           u"connection/rememberPassword"_qs, u"connection/security"_qs, u"connection/user"_qs};
    EXPECT_EQ(file.allKeys(), keys);
    EXPECT_EQ(file.value("compose/server").toString(), loopback::withPort(loopback::kSettingsTls));
    EXPECT_EQ(file.value("compose/sender").toString(), u"ann@example.org"_qs);
    EXPECT_EQ(file.value("connection/security").toString(), u"tls"_qs);
    EXPECT_EQ(file.value("connection/user").toString(), kUser);
    EXPECT_EQ(file.value("connection/caFile").toString(), ca->caFile());
    EXPECT_FALSE(file.value("connection/rememberPassword").toBool());
    // The password, any half of it, and its base64 (as a login line carries it).
    for (const QByteArray& needle : {kPassword.toUtf8(), kPassword.left(8).toUtf8(), kPassword.mid(7).toUtf8(),
                                     kPassword.toUtf8().toBase64()}) {
        EXPECT_EQ(filesHolding(folder, needle), QStringList()) << "a file holds part of the password";
    }
}

} // namespace
