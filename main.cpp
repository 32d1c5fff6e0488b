// Quillpost: sends one plain-text e-mail through an SMTP server.
#include "settings/SettingsStore.h"
#include "windows/formMain.h"

#include <QApplication>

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

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        explainMissingDisplay();
        return 1;
    }
    QApplication app(argc, argv);
    SettingsStore::nameApplication();
    // The compose window is the startup window; closing it ends the loop.
    auto* window = new formMain;
    window->Show();
    // Window managers activate a new window themselves; without one (a bare X server) nothing
    // would, and typing would reach no field.
    window->activateWindow();
    return app.exec();
}
