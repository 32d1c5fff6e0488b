#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>

namespace {

const QString kOrganisation = QStringLiteral("Quillpost");
const QString kApplication = QStringLiteral("Quillpost");

const QString kServerKey = QStringLiteral("compose/server");
const QString kSenderKey = QStringLiteral("compose/sender");
const QString kSecurityKey = QStringLiteral("connection/security");
const QString kUserKey = QStringLiteral("connection/user");
const QString kCaFileKey = QStringLiteral("connection/caFile");
const QString kRememberKey = QStringLiteral("connection/rememberPassword");
const QString kClearLoginKey = QStringLiteral("connection/clearLoginAgreed");

struct SecurityName
{
    SendRequest::Security security;
    const char* name;
};

constexpr SecurityName kSecurityNames[] = {
    {SendRequest::Security::Automatic, "automatic"},
    {SendRequest::Security::Tls, "tls"},
    {SendRequest::Security::StartTls, "starttls"},
    {SendRequest::Security::None, "none"},
};

} // namespace

void SettingsStore::nameApplication()
{
    QCoreApplication::setOrganizationName(kOrganisation);
    QCoreApplication::setApplicationName(kApplication);
}

QString SettingsStore::fileName()
{
    return QSettings().fileName();
}

QString SettingsStore::securityName(SendRequest::Security security)
{
    for (const SecurityName& row : kSecurityNames) {
        if (row.security == security) {
            return QString::fromLatin1(row.name);
        }
    }
    return QString::fromLatin1(kSecurityNames[0].name);
}

SendRequest::Security SettingsStore::securityFromName(const QString& name)
{
    for (const SecurityName& row : kSecurityNames) {
        if (name == QLatin1String(row.name)) {
            return row.security;
        }
    }
    // A hand-edited or newer file: the safe default rather than a guess.
    return SendRequest::Security::Automatic;
}

SettingsStore::ComposeFields SettingsStore::composeFields() const
{
    const QSettings settings;
    return {settings.value(kServerKey).toString(), settings.value(kSenderKey).toString()};
}

void SettingsStore::saveComposeFields(const ComposeFields& fields)
{
    QSettings settings;
    settings.setValue(kServerKey, fields.server);
    settings.setValue(kSenderKey, fields.sender);
    settings.sync();
}

ConnectionSettings SettingsStore::connectionSettings() const
{
    const QSettings settings;
    ConnectionSettings connection;
    connection.security = securityFromName(settings.value(kSecurityKey).toString());
    connection.user = settings.value(kUserKey).toString();
    connection.caFile = settings.value(kCaFileKey).toString();
    connection.rememberPassword = settings.value(kRememberKey, false).toBool();
    return connection;
}

void SettingsStore::saveConnectionSettings(const ConnectionSettings& connection)
{
    QSettings settings;
    settings.setValue(kSecurityKey, securityName(connection.security));
    settings.setValue(kUserKey, connection.user);
    settings.setValue(kCaFileKey, connection.caFile);
    settings.setValue(kRememberKey, connection.rememberPassword);
    settings.sync();
}

QStringList SettingsStore::clearLoginAgreements() const
{
    return QSettings().value(kClearLoginKey).toStringList();
}

void SettingsStore::saveClearLoginAgreements(const QStringList& keys)
{
    QSettings settings;
    // Written only once there is something to say: a file without logins in clear stays as it was.
    if (keys.isEmpty()) {
        settings.remove(kClearLoginKey);
    } else {
        settings.setValue(kClearLoginKey, keys);
    }
    settings.sync();
}
