// Puts a test program on a session bus of its own (QtDBus keeps one session bus per process, so the
// program itself must start on it): before the application object exists, the program runs itself
// again under tests/support/with_session_bus.sh, which gives it a fresh HOME and XDG folders and,
// if asked, gnome-keyring's Secret Service. Where the tools are missing it goes on as it is and
// skipReason() says why, for the cases to skip with.
#pragma once

#include <QString>

class QProcess;

namespace own_session_bus {

// Keyring: gnome-keyring's Secret Service runs on the bus. BareBus: the bus can start no service.
// Accessibility: the bus starts the accessibility bus on demand, and Qt talks to it.
enum class With { Keyring, BareBus, Accessibility };

// Call from a before_application set-up. Replaces the process when it is not yet on its own bus.
void enter(With with);
// Empty once the program runs on its own bus; otherwise why it does not.
QString skipReason();
// Starts a process that takes the Secret Service's name on the bus and never reads a message, so
// every call to it stays unanswered; false when it could not take the name (Debian's python3-dbus
// missing). The caller ends the process.
bool startSilentSecretKeeper(QProcess& keeper);

} // namespace own_session_bus
