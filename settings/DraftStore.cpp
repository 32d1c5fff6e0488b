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
            object.value(kMessage).toString()};
}

bool DraftStore::save(const Draft& draft)
{
    if (draft.isEmpty()) {
        remove();
        return true;
    }
    const QString name = fileName();
    QDir().mkpath(QFileInfo(name).absolutePath());
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QJsonObject object{{kRecipients, draft.recipients}, {kSubject, draft.subject}, {kMessage, draft.message}};
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        return false;
    }
    // Only the person's own account reads what they are writing; later writes keep the mode.
    QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void DraftStore::remove()
{
    QFile::remove(fileName());
}
