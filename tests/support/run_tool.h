// Runs a command-line tool to its end for a fixture's set-up, with no shell in between: arguments go
// as they are, and secrets only ever through standard input.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ToolRun
{
    bool ok = false; // started, ended by itself in time, and exited with 0
    QByteArray output; // standard output and error, interleaved
};

ToolRun runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {},
                int timeoutMs = 30000);
