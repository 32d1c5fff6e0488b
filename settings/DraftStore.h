// The messages being written, kept beside the settings file so that closing the window, or a crash,
// never loses what was typed. Each compose window keeps a draft of its own (draft-<id>.json in the
// same folder): a link, a second window or a new start never writes over a message another window
// is keeping. A window holds its draft's lock file (draft-<id>.lock, flock) for as long as its
// process runs, so every process can tell the drafts still open elsewhere from those left behind;
// the kernel lets go of the lock when the process ends, a crash included.
//
// Written whole into a new file that then replaces the old one, so a crash mid-write leaves the
// previous draft, never half of one.
#pragma once

#include <QString>
#include <QStringList>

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

    DraftStore() = default;
    // Lets go of the draft; one left empty leaves no lock file behind.
    ~DraftStore();
    DraftStore(const DraftStore&) = delete;
    DraftStore& operator=(const DraftStore&) = delete;

    // Takes over the newest draft kept that no running window holds and returns it; the store keeps
    // that draft from now on. When every draft is held elsewhere (or none is kept), an empty draft,
    // and the store starts one of its own.
    Draft takeNewest();
    // A new draft under a name of its own; what other windows keep is not touched.
    void startNew();

    // This store's draft, or an empty one when none is kept (or the file cannot be read).
    Draft load() const;
    // Keeps a draft with any text; an empty one removes the file. False when it could not be written.
    bool save(const Draft& draft);
    // The same into the file named, touching nothing else: it may run on a thread of its own.
    static bool saveAs(const QString& name, const Draft& draft);
    // Removes this store's draft (Clear, a sent message); the store still holds its name.
    void remove();

    // This store's draft file (a new draft of its own is started if it has none yet).
    QString fileName();
    // The folder the drafts are kept in: the settings file's.
    static QString folder();
    // Every draft kept, by any window, newest first.
    static QStringList keptFiles();
    // The draft in the file named; an empty one when it cannot be read.
    static Draft read(const QString& name);

private:
    // Holds the lock of the draft in `name`; false when another window holds it.
    bool claim(const QString& name);
    void letGo();

    QString m_name;
    int m_lock = -1;
};
