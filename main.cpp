// Quillpost: sends one plain-text e-mail through an SMTP server.
#include "commandline/CommandLine.h"
#include "commandline/FillComposeWindow.h"
#include "settings/SettingsStore.h"
#include "windows/formMain.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Without any display Qt aborts the process. The program reads no settings from the environment;
// it only looks here to say plainly what is missing instead of crashing.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void explainMissingDisplay()
{
    std::fputs("Quillpost needs a display to open its window on, and there is none here\n"
               "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
               "To try it without a screen, run it under a virtual X server:\n"
               "  Xvfb :99 -screen 0 1024x768x24 -nolisten tcp &\n"
               "  DISPLAY=:99 quillpost\n",
               stderr);
}

void print(std::FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

QStringList argumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    // The command line is read before the display is looked for: --help and --version need none.
    QFile standardInput;
    (void)standardInput.open(stdin, QIODevice::ReadOnly);
    const CommandLine line = parseCommandLine(argumentsOf(argc, argv), standardInput);
    switch (line.action) {
    case CommandLine::Action::PrintAndEnd:
        print(stdout, line.text);
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, line.text);
        return line.exitCode;
    case CommandLine::Action::OpenWindow:
        print(stderr, line.text);
        break;
    }
    if (!hasDisplay()) {
        explainMissingDisplay();
        return 1;
    }
    QApplication app(argc, argv);
    SettingsStore::nameApplication();
    // Ties the window to the installed desktop entry and its icon (Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillpost.Quillpost"));
    // The compose window is the startup window; closing it ends the loop.
    auto* window = new formMain;
    // Filled in before it shows, so its focus goes to the first field still empty. Nothing is sent
    // until the person presses Send Mail.
    for (const QString& leftOut : fillComposeWindow(*window, line.fields)) {
        print(stderr, leftOut + u'\n');
    }
    window->Show();
    // Window managers activate a new window themselves; without one (a bare X server) nothing
    // would, and typing would reach no field.
    window->activateWindow();
    return app.exec();
}
