// The program's command line: --help, --version, the message's parts to fill in (--to, --cc,
// --bcc, --subject, --body, --body-file), the files to attach (--attach) and one mailto: URL. Read before any window exists, so --help and
// --version work without a display.
#pragma once

#include "commandline/ComposeFields.h"

#include <QString>
#include <QStringList>

class QIODevice;

struct CommandLine
{
    enum class Action {
        OpenWindow,  // open the compose window with `fields` filled in
        PrintAndEnd, // print `text` on standard output and end with exit code 0
        Refuse,      // print `text` on standard error and end with `exitCode`
    };
    Action action = Action::OpenWindow;
    ComposeFields fields;
    // The help or version text, or why the command line was refused; with OpenWindow, a warning
    // for standard error (a malformed mailto: URL), the window then opening empty.
    QString text;
    int exitCode = 0;
};

// The arguments as main() gets them, the program's name first. "--body-file -" reads `standardInput`.
CommandLine parseCommandLine(const QStringList& arguments, QIODevice& standardInput);
