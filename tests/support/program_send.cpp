#include "program_send.h"

#include "smtp_servers.h"
#include "virtual_screen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace program_send {

namespace {

// The compose window, 390 x 377 pixels, is centred on the 1024 x 768 screen; Send Mail is the left
// button of the bottom row (458, 4800 twips; 1335 x 375).
const QPoint kWindow((1024 - 390) / 2, (768 - 377) / 2);
const QPoint kTitleBar = kWindow + QPoint(40, 12);
const QPoint kSendMail = kWindow + QPoint(458 / 15 + 1335 / 30, 4800 / 15 + 375 / 30);
// The title bar's blue.
constexpr QRgb kTitleBlue = qRgb(0x60, 0x60, 0xF0);

bool xdotool(const QString& display, const QStringList& arguments)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

QString unavailable()
{
    for (const char* tool : {"/usr/bin/Xvfb", "/usr/bin/xdotool"}) {
        if (!QFile::exists(QString::fromLatin1(tool))) {
            return QStringLiteral("%1 is missing (scripts/setup.sh installs it)").arg(QString::fromLatin1(tool));
        }
    }
    return {};
}

Run sendOnce(const QString& program, const QStringList& arguments, const QString& server,
             const SmtpServerProcess& sink, int firstDisplay, int lastDisplay)
{
    Run run;
    VirtualScreen screen(firstDisplay, lastDisplay);
    if (!screen.start()) {
        run.failure = QStringLiteral("Xvfb did not start on :%1 to :%2").arg(firstDisplay).arg(lastDisplay);
        return run;
    }
    // The settings a person saved on an earlier run: the server and the sender.
    QTemporaryDir config;
    {
        QSettings settings(config.filePath(QStringLiteral("Quillpost/Quillpost.conf")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("compose/server"), server);
        settings.setValue(QStringLiteral("compose/sender"), QStringLiteral("alice@example.test"));
    }

    QProcess quillpost;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    quillpost.setProcessEnvironment(env);
    quillpost.start(program, arguments);
    if (!quillpost.waitForStarted(5000)) {
        run.failure = program + QStringLiteral(" did not start");
        return run;
    }
    const bool shown = QTest::qWaitFor(
        [&] {
            const std::optional<QImage> shot = screen.grab();
            return (shot && shot->pixel(kTitleBar) == kTitleBlue) || quillpost.state() != QProcess::Running;
        },
        20000);
    if (!shown || quillpost.state() != QProcess::Running) {
        run.failure = QStringLiteral("the window did not show");
    } else if (!xdotool(screen.display(), {QStringLiteral("mousemove"), QString::number(kSendMail.x()),
                                           QString::number(kSendMail.y()), QStringLiteral("click"),
                                           QStringLiteral("1")})) {
        run.failure = QStringLiteral("xdotool could not press Send Mail");
    } else if (!sink.waitForMessages(1, 20000)) {
        run.failure = QStringLiteral("the server received no message after Send Mail");
    }
    stop(quillpost);
    run.standardError = QString::fromLocal8Bit(quillpost.readAllStandardError());
    return run;
}

} // namespace program_send
