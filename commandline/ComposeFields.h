// What a command line or a mailto: link asks the compose window to show. Only fields to fill in:
// nothing here can start a send, which always waits for the person to press Send Mail.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct ComposeFields
{
    QStringList to;
    QStringList cc;
    QStringList bcc;
    std::optional<QString> subject;
    std::optional<QString> body; // line breaks as "\n"
    // Files to attach, as absolute paths; each could be read when the command line was read.
    QStringList attachments;

    bool isEmpty() const
    {
        return to.isEmpty() && cc.isEmpty() && bcc.isEmpty() && !subject && !body && attachments.isEmpty();
    }
    bool operator==(const ComposeFields&) const = default;
};
