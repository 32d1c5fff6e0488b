#include "settings/DraftStore.h"

#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

const QString kRecipients = QStringLiteral("recipients");
const QString kSubject = QStringLiteral("subject");
const QString kMessage = QStringLiteral("message");
const QString kCc = QStringLiteral("cc");
const QString kBcc = QStringLiteral("bcc");

} // namespace

QString DraftStore::fileName()
{
    return QFileInfo(SettingsStore::fileName()).absolutePath() + QStringLiteral("/draft.json");
}

DraftStore::Draft DraftStore::load() const
{
    QFile file(fileName());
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
    // A draft may be the first thing the program writes: its folder is then made as the settings'
    // own, for its owner alone.
    SettingsStore::makePrivateFolder();
    QDir().mkpath(QFileInfo(name).absolutePath());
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
    QFile::remove(fileName());
}
