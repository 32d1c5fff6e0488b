#include "own_session_bus.h"


#include "test_paths.h"
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace own_session_bus {

namespace {

QString g_skipReason = QStringLiteral("the program was not put on a session bus of its own");

QList<QByteArray> ownArguments()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray all = cmdline.readAll();
    if (all.endsWith('\0')) {
        all.chop(1);
    }
    return all.split('\0');
}

QString missingTool(With with)
{
    QStringList tools = {QStringLiteral("dbus-run-session")};
    if (with == With::Keyring) {
        tools << QStringLiteral("gnome-keyring-daemon") << QStringLiteral("secret-tool");
    }
    if (with == With::Accessibility && !QFile::exists(QStringLiteral("/usr/libexec/at-spi-bus-launcher"))) {
        return QStringLiteral("at-spi-bus-launcher");
    }
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            return tool;
        }
    }
    return {};
}

} // namespace

void enter(With with)
{
    if (qEnvironmentVariableIsSet("QP_ON_OWN_SESSION_BUS")) {
        g_skipReason.clear();
        return;
    }
    const QString missing = missingTool(with);
    if (!missing.isEmpty()) {
        g_skipReason = missing + QStringLiteral(" is not installed (Debian: dbus-daemon, gnome-keyring, "
                                                "libsecret-tools, at-spi2-core)");
        return;
    }
    char folder[] = "/tmp/qp-session-bus-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        g_skipReason = QStringLiteral("no temporary folder for the session bus");
        return;
    }
    const QByteArray script = test_paths::source("/tests/support/with_session_bus.sh").toLocal8Bit();
    const QByteArray self = QFile::symLinkTarget(QStringLiteral("/proc/self/exe")).toLocal8Bit();
    QList<QByteArray> arguments = {"/bin/sh", script};
    arguments << (with == With::Keyring ? "--keyring" : with == With::Accessibility ? "--a11y" : "--bare")
              << folder << self;
    const QList<QByteArray> own = ownArguments();
    arguments << own.mid(1);
    std::vector<char*> argv;
    for (QByteArray& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    g_skipReason = QStringLiteral("could not start with_session_bus.sh");
}

QString skipReason()
{
    return g_skipReason;
}

bool startSilentSecretKeeper(QProcess& keeper)
{
    static const char* const kSilentKeeper = R"(
import dbus, sys, time
bus = dbus.SessionBus()
bus.request_name("org.freedesktop.secrets")
print("owned", flush=True)
time.sleep(600)
)";
    // Debian's python3, where python3-dbus is installed.
    keeper.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kSilentKeeper)});
    return keeper.waitForReadyRead(10000) && keeper.readAll().startsWith("owned");
}

} // namespace own_session_bus
