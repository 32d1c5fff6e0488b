// bench_send ADDRESS BODY_FILE
// One send through the real compose window (offscreen): the fields typed key by key, the message
// box given the body file, then Send Mail pressed with the mouse. Prints one line:
//   send_seconds=<press to success line> rss_growth_mib=<peak during the send minus just before>
//   max_stall_ms=<longest gap between ticks of a 10 ms timer on the GUI thread during the send>
// Exit status 1 when the send does not succeed.
#include "memory_probe.h"
#include "stall_meter.h"
#include "status_watch.h"

#include "driver/window_driver.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ADDRESS BODY_FILE\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }

    formMain* window = driver::openComposeWindow();
    compose(window, QString::fromLocal8Bit(argv[1]), QString::fromLatin1(file.readAll()));
    file.close();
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
    std::printf("send_seconds=%.3f rss_growth_mib=%.1f max_stall_ms=%.1f\n",
                static_cast<double>(endedNs - pressedNs) / 1e9,
                static_cast<double>(memory.growthKib()) / 1024.0, stall.maxGapMs(pressedNs, endedNs));
    std::fflush(stdout);
    window->Unload();
    return 0;
}
