// bench_send SERVER BODY_FILE [--security tls|starttls] [--ca-file FILE] [--user NAME --password-file FILE]
//            [--attach FILE] [--user NAME --token-file FILE --authorization-server URL]
// One send through the real compose window (offscreen): the fields typed key by key, the message
// box given the body file, the protection and login set as the settings window would set them, a
// file attached as a drop onto the window would attach it, then Send Mail pressed with the mouse. Prints one line:
//   send_seconds=<press to success line> rss_growth_mib=<peak during the send minus just before>
//   max_stall_ms=<longest gap between ticks of a 10 ms timer on the GUI thread during the send>
//   commands=<command/reply exchanges the status lines showed>
// With a token file the login is an OAuth2 one (a provider of one's own at the URL) whose access
// token the run already holds, as after an earlier send's sign-in: no browser and no renewal.
// Each status line is also written to standard error with its time. The password is read from its
// file and goes only into the window; the token likewise. Exit status 1 when the send does not succeed, 2 on bad usage.
#include "memory_probe.h"
#include "stall_meter.h"
#include "status_watch.h"

#include "driver/window_driver.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

struct Options
{
    QString server;
    QString bodyFile;
    ConnectionSettings settings;
    QString passwordFile;
    QString attachment;
    QString tokenFile;
};

bool parseSecurity(const char* word, SendRequest::Security* out)
{
    if (std::strcmp(word, "tls") == 0) {
        *out = SendRequest::Security::Tls;
    } else if (std::strcmp(word, "starttls") == 0) {
        *out = SendRequest::Security::StartTls;
    } else if (std::strcmp(word, "none") == 0) {
        *out = SendRequest::Security::None;
    } else {
        return false;
    }
    return true;
}

bool parseOptions(int argc, char** argv, Options* out)
{
    if (argc < 3) {
        return false;
    }
    out->server = QString::fromLocal8Bit(argv[1]);
    out->bodyFile = QString::fromLocal8Bit(argv[2]);
    // The plain send has always gone in clear; say so rather than leave it to the port.
    out->settings.security = SendRequest::Security::None;
    for (int i = 3; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (std::strcmp(name, "--security") == 0) {
            if (!parseSecurity(argv[i + 1], &out->settings.security)) {
                return false;
            }
        } else if (std::strcmp(name, "--ca-file") == 0) {
            out->settings.caFile = value;
        } else if (std::strcmp(name, "--user") == 0) {
            out->settings.user = value;
        } else if (std::strcmp(name, "--password-file") == 0) {
            out->passwordFile = value;
        } else if (std::strcmp(name, "--token-file") == 0) {
            out->tokenFile = value;
        } else if (std::strcmp(name, "--authorization-server") == 0) {
            out->settings.login = ConnectionSettings::Login::OtherOAuth2;
            out->settings.clientId = QStringLiteral("quillpost-bench");
            out->settings.authorizationUrl = value + QStringLiteral("/authorize");
            out->settings.tokenUrl = value + QStringLiteral("/token");
            out->settings.scope = QStringLiteral("mail");
        } else if (std::strcmp(name, "--attach") == 0) {
            out->attachment = value;
        } else {
            return false;
        }
    }
    const bool oauth2 = out->settings.usesOAuth2();
    return (argc - 3) % 2 == 0 && oauth2 == !out->tokenFile.isEmpty()
           && out->settings.user.isEmpty() == (out->passwordFile.isEmpty() && !oauth2)
           && (out->passwordFile.isEmpty() || !oauth2);
}

// The password straight from its file into the window; the read buffer is overwritten after.
bool givePassword(formMain* window, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    window->setPassword(SecretBytes(bytes));
    bytes.fill('\0');
    return true;
}

// The access token straight from its file into the run's credentials, fresh for an hour.
bool giveToken(formMain* window, const Options& options)
{
    QFile file(options.tokenFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QByteArray bytes = file.readAll();
    const QString key = Credentials::keyFor(options.settings.user, options.server);
    window->credentials().holdTokens(key, SecretBytes(bytes), QDateTime::currentDateTimeUtc().addSecs(3600),
                                     SecretBytes());
    bytes.fill('\0');
    return !key.isEmpty();
}

constexpr int kSendTimeoutMs = 120000;

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void typeInto(formMain* window, QWidget* field, const QString& text)
{
    driver::click(field);
    driver::type(window, text);
}

void compose(formMain* window, const QString& address, const QString& body)
{
    typeInto(window, driver::editorOf(window->txtServer), address);
    typeInto(window, driver::editorOf(window->txtFrom), QStringLiteral("ann@example.org"));
    typeInto(window, driver::editorOf(window->txtTo), QStringLiteral("bob@example.net"));
    typeInto(window, driver::editorOf(window->txtSubject), QStringLiteral("Ten mebibytes"));
    // Ten mebibytes typed key by key would take hours; the box takes it as a paste would.
    window->txtMessage->setText(body);
}

// Waits for the end of the send. A box still open when the time runs out (an error box) is closed,
// so the program ends instead of waiting for a hand.
void waitForEnd(StatusWatch& watch)
{
    if (watch.isFinished()) {
        return;
    }
    QEventLoop loop;
    QObject::connect(&watch, &StatusWatch::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kSendTimeoutMs, &loop, [&loop] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            std::fprintf(stderr, "box left open: %s\n", qPrintable(box->text().left(200)));
            box->done(0);
        }
        loop.quit();
    });
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The program's own settings file, in the folder run.sh gives each send.
    SettingsStore::nameApplication();
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: %s SERVER BODY_FILE [--security tls|starttls|none] [--ca-file FILE] "
                     "[--user NAME --password-file FILE] [--attach FILE] "
                     "[--user NAME --token-file FILE --authorization-server URL]\n",
                     argv[0]);
        return 2;
    }
    QFile file(options.bodyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }

    formMain* window = driver::openComposeWindow();
    compose(window, options.server, QString::fromLatin1(file.readAll()));
    file.close();
    window->setConnectionSettings(options.settings);
    if (!options.attachment.isEmpty()) {
        window->addAttachments({options.attachment});
        if (window->attachments().size() != 1) {
            std::fprintf(stderr, "the window did not take the attachment\n");
            window->Unload();
            return 2;
        }
    }
    if (!options.passwordFile.isEmpty() && !givePassword(window, options.passwordFile)) {
        std::fprintf(stderr, "cannot read the password file\n");
        window->Unload();
        return 2;
    }
    if (!options.tokenFile.isEmpty() && !giveToken(window, options)) {
        std::fprintf(stderr, "cannot read the token file\n");
        window->Unload();
        return 2;
    }
    settle(300);
    driver::hover(window->cmdSend);

    StatusWatch watch(window);
    MemoryProbe memory;
    StallMeter stall([&memory] { memory.sample(); });
    stall.start();
    settle(100);

    memory.start();
    const long long pressedNs = StallMeter::nowNs();
    std::fprintf(stderr, "%.6f press\n", static_cast<double>(pressedNs) / 1e9);
    driver::pressAndRelease(window->cmdSend);
    waitForEnd(watch);
    const long long endedNs = watch.isFinished() ? watch.finishedNs() : StallMeter::nowNs();
    stall.waitForTickAfter(endedNs);
    memory.sample();

    if (!watch.succeeded()) {
        std::fprintf(stderr, "the send did not succeed; last status: %s\n", qPrintable(watch.lastStatus()));
        window->Unload();
        return 1;
    }
    std::printf("send_seconds=%.3f rss_growth_mib=%.1f max_stall_ms=%.1f commands=%d\n",
                static_cast<double>(endedNs - pressedNs) / 1e9,
                static_cast<double>(memory.growthKib()) / 1024.0, stall.maxGapMs(pressedNs, endedNs),
                watch.commandCount());
    std::fflush(stdout);
    window->Unload();
    return 0;
}
