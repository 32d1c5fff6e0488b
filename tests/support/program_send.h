// The program as a person uses it, from outside: started (built or installed) on a virtual X screen
// of its own with settings that name the SMTP server and the sender, and Send Mail pressed with the
// pointer (xdotool) once the window shows. The tests read what the server received.
#pragma once

#include <QString>
#include <QStringList>

class SmtpServerProcess;

namespace program_send {

// Why this cannot run here (Xvfb or xdotool missing); empty when it can.
QString unavailable();

struct Run
{
    QString failure;       // empty when Send Mail was pressed and the server saved a message
    QString standardError; // what the program wrote there
};

// Starts `program` with `arguments` on the first free display from `firstDisplay` to `lastDisplay`,
// the server field holding `server` ("address:port") and the sender alice@example.test, presses
// Send Mail and waits until `sink` has saved a message; then ends the program.
Run sendOnce(const QString& program, const QStringList& arguments, const QString& server,
             const SmtpServerProcess& sink, int firstDisplay, int lastDisplay);

} // namespace program_send
