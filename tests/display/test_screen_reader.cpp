// The compose window as a screen reader meets it: the program runs on an X display and a session
// bus of its own with the accessibility bus, and a pyatspi script walks its tree, presses Send Mail
// through the button's action and hears the status line's steps; a password typed in the settings
// window sends no text over the bus (the field takes the keys and is heard doing so; its typing is not).
#include "display_driver.h"
#include "support/test_paths.h"

#include "controls/FlatChoice.h"
#include "support/loopback_addresses.h"
#include "support/own_session_bus.h"
#include "windows/formSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// The bus first: entering it starts the program again, and the display is started in that run.
const bool kOnOwnBus = before_application::add([]() -> std::unique_ptr<before_application::Resource> {
    own_session_bus::enter(own_session_bus::With::Accessibility);
    return nullptr;
});
const bool onOwnDisplay = DisplayServer::startBeforeApplication<255>();

const QString kScript = test_paths::source("/tests/display/screen_reader.py");

// Runs the script against this process while the event loop answers its questions; its lines.
QList<QJsonObject> readerSays(const QStringList& arguments, int timeoutMs = 30000,
                              const std::function<void(QProcess&)>& whileRunning = {})
{
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{kScript, QString::number(QCoreApplication::applicationPid())} + arguments);
    if (!reader.waitForStarted(10000)) {
        return {};
    }
    if (whileRunning) {
        whileRunning(reader);
    }
    static_cast<void>(QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, timeoutMs));
    QList<QJsonObject> lines;
    for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
        const QJsonDocument row = QJsonDocument::fromJson(line);
        if (row.isObject()) {
            lines << row.object();
        }
    }
    return lines;
}

class ScreenReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!own_session_bus::skipReason().isEmpty()) {
            GTEST_SKIP() << own_session_bus::skipReason().toStdString();
        }
        if (!QFile::exists(QStringLiteral("/usr/lib/python3/dist-packages/pyatspi"))) {
            GTEST_SKIP() << "pyatspi is not installed (Debian: python3-pyatspi)";
        }
        ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure().toStdString();
        window = display::openComposeWindow();
        ASSERT_TRUE(display::hasKeyboard(window));
    }

    void TearDown() override { driver::closeEverything(window); }

    QPointer<formMain> window;
};

TEST_F(ScreenReaderTest, TheTreeNamesEveryControlWithItsRoleStateAndAction)
{
    window->txtServer->setText(QStringLiteral("mail.example.org"));
    window->FormControl1->AlwaysOnTop();
    const QList<QJsonObject> tree = readerSays({QStringLiteral("tree")});
    ASSERT_FALSE(tree.isEmpty()) << "the script read nothing";
    QString printed;
    for (const QJsonObject& row : tree) {
        printed += QString(row[QStringLiteral("depth")].toInt() * 2, QLatin1Char(' '))
            + QStringLiteral("[%1] \"%2\"").arg(row[QStringLiteral("role")].toString(), row[QStringLiteral("name")].toString());
        if (!row[QStringLiteral("description")].toString().isEmpty()) {
            printed += QStringLiteral(" (%1)").arg(row[QStringLiteral("description")].toString());
        }
        const QStringList actions = row[QStringLiteral("actions")].toVariant().toStringList();
        if (!actions.isEmpty()) {
            printed += QStringLiteral(" actions: ") + actions.join(QLatin1Char(','));
        }
        printed += QLatin1Char('\n');
    }
    // What a person would hear, for whoever reads the test's output.
    std::cout << printed.toStdString();

    const auto rowOf = [&](const QString& role, const QString& name) -> std::optional<QJsonObject> {
        for (const QJsonObject& row : tree) {
            if (row[QStringLiteral("role")].toString() == role && row[QStringLiteral("name")].toString() == name) {
                return row;
            }
        }
        return std::nullopt;
    };
    struct Expected {
        const char* role;
        const char* name;
        const char* state;   // one state it must have ("" for none)
        const char* action;  // one action it must offer ("" for none)
    };
    const QList<Expected> table{
        {"frame", "Quillpost", "active", ""},
        {"text", "SMTP Server", "editable", ""},
        {"text", "Your e-mail address", "editable", ""},
        {"text", "Recipient e-mail address", "editable", ""},
        {"text", "Subject", "editable", ""},
        {"text", "Message", "multi-line", ""},
        {"push button", "Send Mail", "focusable", "Press"},
        {"push button", "Clear", "focusable", "Press"},
        {"push button", "About", "focusable", "Press"},
        {"push button", "Settings", "focusable", "Press"},
        {"push button", "Cc/Bcc", "focusable", "Press"},
        {"push button", "Attach", "focusable", "Press"},
        {"push button", "Log", "focusable", "Press"},
        {"push button", "Always On Top", "checked", "Toggle"},
        {"push button", "Close", "focusable", "Press"},
        {"status bar", "Status : Ready to e-mail", "", ""},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(std::string(e.role) + " " + e.name);
        const std::optional<QJsonObject> row = rowOf(QString::fromLatin1(e.role), QString::fromLatin1(e.name));
        ASSERT_TRUE(row.has_value()) << printed.toStdString();
        if (*e.state != '\0') {
            EXPECT_TRUE((*row)[QStringLiteral("states")].toVariant().toStringList().contains(QString::fromLatin1(e.state)));
        }
        if (*e.action != '\0') {
            const QStringList actions = (*row)[QStringLiteral("actions")].toVariant().toStringList();
            EXPECT_TRUE(actions.contains(QString::fromLatin1(e.action), Qt::CaseInsensitive)) << actions.join(',').toStdString();
        }
    }
    EXPECT_EQ(rowOf(QStringLiteral("text"), QStringLiteral("SMTP Server"))->value(QStringLiteral("description")).toString(),
              QStringLiteral("host, host:port or [IPv6 address]:port"));
}

TEST_F(ScreenReaderTest, PressingSendMailStartsTheSendAndTheStepsAreHeard)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress(QString::fromLatin1(loopback::kScreenReaderSilent)), loopback::kPort));
    window->txtServer->setText(loopback::withPort(loopback::kScreenReaderSilent));
    window->txtFrom->setText(QStringLiteral("ann@example.org"));
    window->txtTo->setText(QStringLiteral("bob@example.net"));
    window->txtSubject->setText(QStringLiteral("Hello"));
    window->txtMessage->setText(QStringLiteral("Hi Bob"));

    const QList<QJsonObject> heard = readerSays({QStringLiteral("press"), QStringLiteral("Send Mail")});
    EXPECT_EQ(window->cmdSend->Caption(), QStringLiteral("Stop"));
    QStringList statusSteps;
    bool stopHeard = false;
    for (const QJsonObject& event : heard) {
        if (event[QStringLiteral("role")].toString() == QStringLiteral("status bar")) {
            statusSteps << event[QStringLiteral("name")].toString();
        }
        stopHeard = stopHeard
            || (event[QStringLiteral("role")].toString() == QStringLiteral("push button")
                && event[QStringLiteral("name")].toString() == QStringLiteral("Stop"));
    }
    ASSERT_FALSE(statusSteps.isEmpty());
    EXPECT_TRUE(statusSteps.contains(window->lblStatus->Caption())) << statusSteps.join('|').toStdString();
    EXPECT_TRUE(stopHeard);
}

TEST_F(ScreenReaderTest, TheSettingsLoginRowsAreNamedAndTheLockedOnesAreReadOnlyNotEditable)
{
    driver::click(window->cmdSettings);
    ASSERT_TRUE(QTest::qWaitFor([] { return formSettings::instance().exists(); }, 5000));
    ASSERT_EQ(formSettings::instance()->chcLogin->current(), 0) << "Password is chosen";
    const QList<QJsonObject> tree = readerSays({QStringLiteral("tree")});
    ASSERT_FALSE(tree.isEmpty()) << "the script read nothing";
    const auto statesOf = [&](const QString& role, const QString& name) -> std::optional<QStringList> {
        for (const QJsonObject& row : tree) {
            if (row[QStringLiteral("role")].toString() == role
                && row[QStringLiteral("name")].toString() == name) {
                return row[QStringLiteral("states")].toVariant().toStringList();
            }
        }
        return std::nullopt;
    };
    EXPECT_TRUE(statesOf(QStringLiteral("combo box"), QStringLiteral("Log in with")).has_value());
    struct Row
    {
        const char* name;
        bool locked; // while Password is chosen
    };
    for (const Row& row :
         {Row{"User name", false}, Row{"Password", false}, Row{"Client ID", true}, Row{"Client secret", true},
          Row{"Sign-in URL", true}, Row{"Token URL", true}, Row{"Scope", true}}) {
        SCOPED_TRACE(row.name);
        // A password field reads as a password text.
        std::optional<QStringList> states = statesOf(QStringLiteral("text"), QString::fromLatin1(row.name));
        if (!states) {
            states = statesOf(QStringLiteral("password text"), QString::fromLatin1(row.name));
        }
        ASSERT_TRUE(states.has_value());
        EXPECT_EQ(states->contains(QStringLiteral("editable")), !row.locked)
            << states->join(u',').toStdString();
        EXPECT_EQ(states->contains(QStringLiteral("read-only")), row.locked)
            << states->join(u',').toStdString();
    }
}

TEST_F(ScreenReaderTest, APasswordTypedSendsNoTextOverTheBus)
{
    driver::click(window->cmdSettings);
    ASSERT_TRUE(QTest::qWaitFor([] { return formSettings::instance().exists(); }, 5000));
    formSettings* settings = formSettings::instance().get();
    settings->activateWindow();
    ASSERT_TRUE(display::hasKeyboard(settings));

    const QList<QJsonObject> heard = readerSays({QStringLiteral("listen"), QStringLiteral("4")}, 30000, [&](QProcess& reader) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader.canReadLine() || reader.state() == QProcess::NotRunning; }, 20000));
        driver::editorOf(settings->txtPassword)->setFocus();
        driver::type(settings, QStringLiteral("zebra7"));
    });
    ASSERT_EQ(settings->txtPassword->Text(), QStringLiteral("zebra7"));
    bool focusHeard = false;
    for (const QJsonObject& event : heard) {
        const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
        focusHeard = focusHeard
            || (event[QStringLiteral("type")].toString().startsWith(QLatin1String("object:state-changed:focused"))
                && event[QStringLiteral("name")].toString() == QStringLiteral("Password"));
        EXPECT_FALSE(text.contains(QLatin1String("zebra")) || text.contains(QLatin1String("'z'"))
                     || event[QStringLiteral("detail")].toString() == QStringLiteral("z"))
            << text.toStdString();
    }
    // The listener heard the field take the keys, so its silence about the typing means something.
    EXPECT_TRUE(focusHeard);
}

} // namespace
