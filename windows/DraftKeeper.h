// Keeps the compose window's recipients, subject and message as a draft while they are typed: a
// write comes at most a few seconds after a keystroke, another when the window closes, and the
// next start brings the draft back. Clear and a sent message end the draft. The draft is this
// window's own: another window, or a start from a link, keeps a draft of its own beside it.
//
// The write itself runs on a thread of its own: turning a message of megabytes into the file's
// text and writing it would otherwise hold the window a few seconds after a large paste. The window
// hands over shared copies of its texts (the message as MessageText keeps it, nothing copied), and
// one write at a time runs, in the order asked, so an older draft never lands over a newer one.
#pragma once

#include "settings/DraftStore.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>

class MessageText;
class TextBox;
namespace forms {
class EditBox;
}

class DraftKeeper : public QObject
{
    Q_OBJECT

public:
    // How long after a change the draft is written at the latest.
    static constexpr int kWriteDelayMs = 2000;

    // The message is read from messageText, which follows txtMessage.
    DraftKeeper(TextBox* txtTo, TextBox* txtSubject, forms::EditBox* txtMessage, const MessageText* messageText,
                QObject* parent);
    ~DraftKeeper() override;

    // Puts the newest draft that no running window holds into the inputs and keeps it from now on
    // (none left, or the inputs already filled from a command line: nothing changes, and the window
    // starts a draft of its own) and returns it, so the window can take back the copies, which
    // live in no input of its own.
    DraftStore::Draft restore();
    // The copies window's fields changed.
    void setCopies(const QString& cc, const QString& bcc);
    // The window closes: keeps what the inputs hold, unless it was sent or cleared since.
    void keep();
    // Clear or a sent message: nothing of it is kept, until the next change.
    void discard();
    // Where this window's draft is kept.
    QString fileName() { return m_store.fileName(); }

private:
    void changed();
    // Starts a write of what the inputs hold now.
    void write();

    TextBox* m_to = nullptr;
    TextBox* m_subject = nullptr;
    forms::EditBox* m_message = nullptr;
    const MessageText* m_messageText = nullptr;
    QString m_cc;
    QString m_bcc;
    DraftStore m_store;
    QTimer m_timer;
    // Whether the inputs hold text typed since the last discard.
    bool m_unsent = false;
    // One thread, so writes run one after another in the order they were started. Last, so that it
    // is destroyed first: the destructor waits for a write still running.
    QThreadPool m_writer;
};
