#include "settings/DraftStore.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const QString kRecipients = QStringLiteral("recipients");
const QString kSubject = QStringLiteral("subject");
const QString kMessage = QStringLiteral("message");
const QString kCc = QStringLiteral("cc");
const QString kBcc = QStringLiteral("bcc");

// draft.json is the one draft that earlier versions kept; it is taken back like any other.
const QString kDraftPattern = QStringLiteral("draft*.json");
const QString kLockPattern = QStringLiteral("draft*.lock");

QString lockNameOf(const QString& draftName)
{
    return draftName.chopped(int(qstrlen(".json"))) + QStringLiteral(".lock");
}

QString draftNameOf(const QString& lockName)
{
    return lockName.chopped(int(qstrlen(".lock"))) + QStringLiteral(".json");
}

// The lock of a draft, held until the descriptor closes; -1 when another open file holds it.
// Not handed to programs started from here (a browser for a sign-in): they would hold the draft
// after this process has ended.
int lockFile(const QString& lockName)
{
    const int fd = ::open(QFile::encodeName(lockName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void makeFolder(const QString& folder)
{
    // A draft may be the first thing the program writes: the settings' folder is then made for its
    // owner alone, as the settings' own writer makes it.
    SettingsStore::makePrivateFolder();
    QDir().mkpath(folder);
}

// Lock files whose window has ended without a draft (a crash before the first write).
void removeLeftLocks(const QDir& dir)
{
    for (const QString& name : dir.entryList({kLockPattern}, QDir::Files | QDir::Hidden)) {
        const QString lockName = dir.filePath(name);
        if (QFileInfo::exists(draftNameOf(lockName))) {
            continue;
        }
        const int fd = lockFile(lockName);
        if (fd >= 0) {
            QFile::remove(lockName);
            ::close(fd);
        }
    }
}

} // namespace

DraftStore::~DraftStore()
{
    letGo();
}

QString DraftStore::folder()
{
    return QFileInfo(SettingsStore::fileName()).absolutePath();
}

QStringList DraftStore::keptFiles()
{
    const QDir dir(folder());
    QStringList files;
    for (const QString& name : dir.entryList({kDraftPattern}, QDir::Files | QDir::Hidden, QDir::Time)) {
        files.append(dir.filePath(name));
    }
    return files;
}

DraftStore::Draft DraftStore::takeNewest()
{
    letGo();
    removeLeftLocks(QDir(folder()));
    for (const QString& name : keptFiles()) {
        if (!claim(name)) {
            continue;
        }
        // Gone between the listing and the lock: sent or cleared by the window that held it.
        if (!QFileInfo::exists(name)) {
            letGo();
            continue;
        }
        return read(name);
    }
    startNew();
    return {};
}

void DraftStore::startNew()
{
    letGo();
    makeFolder(folder());
    // A name no other window can have; tried again in the unlikely case that it is taken.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString name = folder() + QStringLiteral("/draft-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
        if (!QFileInfo::exists(name) && claim(name)) {
            return;
        }
    }
}

bool DraftStore::claim(const QString& name)
{
    const int fd = lockFile(lockNameOf(name));
    if (fd < 0) {
        return false;
    }
    letGo();
    m_name = name;
    m_lock = fd;
    return true;
}

void DraftStore::letGo()
{
    if (m_lock < 0) {
        return;
    }
    // Removed while still held, so no other window can take the lock and then find it unlinked
    // under a draft that comes back.
    if (!QFileInfo::exists(m_name)) {
        QFile::remove(lockNameOf(m_name));
    }
    ::close(m_lock);
    m_lock = -1;
    m_name.clear();
}

QString DraftStore::fileName()
{
    if (m_lock < 0) {
        startNew();
    }
    return m_name;
}

DraftStore::Draft DraftStore::load() const
{
    return m_name.isEmpty() ? Draft{} : read(m_name);
}

DraftStore::Draft DraftStore::read(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    return {object.value(kRecipients).toString(), object.value(kSubject).toString(),
            object.value(kMessage).toString(), object.value(kCc).toString(), object.value(kBcc).toString()};
}

bool DraftStore::save(const Draft& draft)
{
    return saveAs(fileName(), draft);
}

bool DraftStore::saveAs(const QString& name, const Draft& draft)
{
    if (draft.isEmpty()) {
        QFile::remove(name);
        return true;
    }
    makeFolder(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Only the person's own account reads what they are writing, from the first byte on.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QJsonObject object{{kRecipients, draft.recipients}, {kSubject, draft.subject}, {kMessage, draft.message},
                             {kCc, draft.cc},           {kBcc, draft.bcc}};
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        return false;
    }
    // A file the commit replaced keeps the mode it was written with; say it once more all the same.
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void DraftStore::remove()
{
    if (!m_name.isEmpty()) {
        QFile::remove(m_name);
    }
}
