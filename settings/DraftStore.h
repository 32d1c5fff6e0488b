// The message being written, kept beside the settings file (draft.json in the same folder) so that
// closing the window, or a crash, never loses what was typed. Written whole into a new file that
// then replaces the old one, so a crash mid-write leaves the previous draft, never half of one.
#pragma once

#include <QString>

class DraftStore
{
public:
    struct Draft
    {
        QString recipients;
        QString subject;
        // As the message box reads it: lines separated by CR LF.
        QString message;
        // The copies window's fields, as typed.
        QString cc;
        QString bcc;

        bool isEmpty() const
        {
            return recipients.isEmpty() && subject.isEmpty() && message.isEmpty() && cc.isEmpty() && bcc.isEmpty();
        }
        bool operator==(const Draft&) const = default;
    };

    // The draft kept, or an empty one when none is (or the file cannot be read).
    Draft load() const;
    // Keeps a draft with any text; an empty one removes the file. False when it could not be written.
    bool save(const Draft& draft);
    // The same into the file named, touching nothing else: it may run on a thread of its own.
    static bool saveAs(const QString& name, const Draft& draft);
    void remove();

    static QString fileName();
};
