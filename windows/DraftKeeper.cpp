#include "windows/DraftKeeper.h"

#include "controls/TextBox.h"
#include "platform/forms/edit_box.h"
#include "windows/MessageText.h"

#include <memory>

namespace {

// The message is read in parts this long; the parts are joined into the draft's one string.
constexpr qsizetype kReadPart = 1 << 20;

} // namespace

DraftKeeper::DraftKeeper(TextBox* txtTo, TextBox* txtSubject, forms::EditBox* txtMessage,
                         const MessageText* messageText, QObject* parent)
    : QObject(parent)
    , m_to(txtTo)
    , m_subject(txtSubject)
    , m_message(txtMessage)
    , m_messageText(messageText)
{
    m_writer.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(kWriteDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &DraftKeeper::write);
    connect(m_to, &TextBox::Change, this, &DraftKeeper::changed);
    connect(m_subject, &TextBox::Change, this, &DraftKeeper::changed);
    connect(m_message, &forms::EditBox::Change, this, &DraftKeeper::changed);
}

DraftKeeper::~DraftKeeper()
{
    m_writer.waitForDone();
}

DraftStore::Draft DraftKeeper::restore()
{
    // Inputs filled before the window loaded (a command line or a mailto: link named the message)
    // are the message to write now: they are not overwritten by an older draft, and become the draft.
    // A draft of its own all the same (named now, unless a write already named it): the drafts
    // other windows left stay as they are.
    if (m_unsent) {
        static_cast<void>(m_store.fileName());
        return {};
    }
    const DraftStore::Draft draft = m_store.takeNewest();
    if (draft.isEmpty()) {
        return draft;
    }
    m_to->setText(draft.recipients);
    m_subject->setText(draft.subject);
    m_message->setText(draft.message);
    m_cc = draft.cc;
    m_bcc = draft.bcc;
    // What came back is already on disk.
    m_timer.stop();
    return draft;
}

void DraftKeeper::setCopies(const QString& cc, const QString& bcc)
{
    if (cc == m_cc && bcc == m_bcc) {
        return;
    }
    m_cc = cc;
    m_bcc = bcc;
    changed();
}

void DraftKeeper::keep()
{
    m_timer.stop();
    if (m_unsent) {
        write();
    }
    // On disk when the window has closed.
    m_writer.waitForDone();
}

void DraftKeeper::discard()
{
    m_timer.stop();
    m_unsent = false;
    // A write still running would otherwise bring the draft back after it was removed.
    m_writer.waitForDone();
    m_store.remove();
}

void DraftKeeper::changed()
{
    m_unsent = true;
    // Not restarted by each key: during a long stretch of typing the draft still goes to disk every
    // few seconds.
    if (!m_timer.isActive()) {
        m_timer.start();
    }
}

void DraftKeeper::write()
{
    // Everything the write needs, taken here on the window's thread: small fields as they are, the
    // message as a snapshot that later typing does not reach, the file name.
    DraftStore::Draft fields{m_to->Text(), m_subject->Text(), QString(), m_cc, m_bcc};
    std::shared_ptr<MessageSource> message = m_messageText->open();
    const QString name = m_store.fileName();
    m_writer.start([fields = std::move(fields), message, name]() mutable {
        for (QString part = message->read(kReadPart); !part.isEmpty(); part = message->read(kReadPart)) {
            fields.message += part;
        }
        DraftStore::saveAs(name, fields);
    });
}
