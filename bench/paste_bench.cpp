// bench_paste [CASE...]
// Pastes a text into the message box of the real compose window (offscreen) with Ctrl+V, as a hand
// does, and measures how long the window is held: the longest gap between ticks of a 10 ms timer on
// the GUI thread from the key press until the window has painted, written the draft and stayed idle
// for a second.
// Cases (all by default):
//   line_100k, line_300k, line_1m   one line of that many characters, no space in it
//   spaced_line_1m                  one line of 1 M characters, words of 8 letters and a space
//   text_10mb                       10 MB of ordinary text: lines of up to 72 characters, words
// Prints one line per case:
//   paste_<case>_max_stall_ms=<ms> exact=<1 when the box's text equals what was pasted>
// With BENCH_PASTE_PARTS set, also to standard error: how long the key press (the paste itself) took,
// how much of that was this thread's own CPU time (what the load of the machine does not change),
// and how long the paint after it took.
// Exit status 1 when a text did not arrive exact, 2 on bad usage.
#include "stall_meter.h"

#include "driver/window_driver.h"
#include "settings/SettingsStore.h"
#include "windows/DraftKeeper.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace {

// CPU time of this thread: what the paste costs whatever else the machine runs.
long long threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString unbrokenLine(qsizetype size)
{
    QString text(size, u'x');
    for (qsizetype i = 0; i < size; ++i) {
        text[i] = QChar(u'a' + char16_t(i % 26));
    }
    return text;
}

QString words(qsizetype size, qsizetype lineLength)
{
    QString text;
    text.reserve(size + size / 8);
    qsizetype column = 0;
    for (qsizetype i = 0; text.size() < size; ++i) {
        text += QStringLiteral("quillpen");
        column += 8;
        if (lineLength > 0 && column >= lineLength) {
            text += u'\n';
            column = 0;
        } else {
            text += u' ';
            ++column;
        }
    }
    text.truncate(size);
    return text;
}

QString textFor(const QString& name)
{
    if (name == u"line_100k") {
        return unbrokenLine(100 * 1000);
    }
    if (name == u"line_300k") {
        return unbrokenLine(300 * 1000);
    }
    if (name == u"line_1m") {
        return unbrokenLine(1000 * 1000);
    }
    if (name == u"spaced_line_1m") {
        return words(1000 * 1000, 0);
    }
    if (name == u"text_10mb") {
        return words(10 * 1000 * 1000, 72);
    }
    return QString();
}

// One paste into a fresh window; the longest stall in ms, and whether the text arrived exact.
double pasteOnce(const QString& text, bool* exact)
{
    formMain* window = driver::openComposeWindow();
    QWidget* editor = window->txtMessage->editor();
    // The window restores the draft that the previous case left: each paste starts from an empty box.
    window->txtMessage->setText(QString());
    driver::click(editor);
    QGuiApplication::clipboard()->setText(text);
    settle(200);

    StallMeter stall([] {});
    stall.start();
    settle(50);
    const long long pressedNs = StallMeter::nowNs();
    const long long pressedCpuNs = threadCpuNs();
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
    const long long insertedNs = StallMeter::nowNs();
    const long long insertedCpuNs = threadCpuNs();
    // The paint that follows the paste is part of what holds the window.
    editor->repaint();
    const long long endedNs = StallMeter::nowNs();
    // The draft of the pasted text is written a little later: that belongs to the paste too.
    settle(DraftKeeper::kWriteDelayMs + 1000);
    stall.waitForTickAfter(StallMeter::nowNs());
    const double stalled = stall.maxGapMs(pressedNs, StallMeter::nowNs());
    if (qEnvironmentVariableIsSet("BENCH_PASTE_PARTS")) {
        std::fprintf(stderr, "  key press %.1f ms (%.1f ms of the thread's CPU), paint %.1f ms\n",
                     (insertedNs - pressedNs) / 1e6, (insertedCpuNs - pressedCpuNs) / 1e6, (endedNs - insertedNs) / 1e6);
    }

    QString expected = text;
    expected.replace(u"\n"_qs, u"\r\n"_qs);
    *exact = window->txtMessage->Text() == expected;
    window->Unload();
    forms::App::reset();
    return stalled;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SettingsStore::nameApplication();
    QStringList cases;
    for (int i = 1; i < argc; ++i) {
        cases << QString::fromLocal8Bit(argv[i]);
    }
    if (cases.isEmpty()) {
        cases = {u"line_100k"_qs, u"line_300k"_qs, u"line_1m"_qs, u"spaced_line_1m"_qs, u"text_10mb"_qs};
    }
    bool allExact = true;
    for (const QString& name : cases) {
        const QString text = textFor(name);
        if (text.isEmpty()) {
            std::fprintf(stderr, "unknown case %s\n", qPrintable(name));
            return 2;
        }
        bool exact = false;
        const double stalled = pasteOnce(text, &exact);
        allExact = allExact && exact;
        std::printf("paste_%s_max_stall_ms=%.1f exact=%d\n", qPrintable(name), stalled, exact ? 1 : 0);
        std::fflush(stdout);
    }
    return allExact ? 0 : 1;
}
