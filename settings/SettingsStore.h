// What Quillpost remembers between runs, in the user's settings file (QSettings: under
// $XDG_CONFIG_HOME, by default ~/.config/Quillpost/Quillpost.conf): the server and sender fields and
// the connection settings. Nothing else of a message, and never a password, is written here.
#pragma once

#include "settings/ConnectionSettings.h"

#include <QString>
#include <QStringList>

class SettingsStore
{
public:
    // The names QSettings files the settings under. Called once, right after the application object
    // is made (the program's main and the tests' main).
    static void nameApplication();

    struct ComposeFields
    {
        QString server;
        QString sender;
    };

    ComposeFields composeFields() const;
    void saveComposeFields(const ComposeFields& fields);

    ConnectionSettings connectionSettings() const;
    void saveConnectionSettings(const ConnectionSettings& settings);

    // The logins (their keyring keys) that the person agreed to send unencrypted.
    QStringList clearLoginAgreements() const;
    void saveClearLoginAgreements(const QStringList& keys);
    // The known providers' logins ("<provider> <key>") whose token the person agreed to send to a
    // host that is not one of the provider's mail servers.
    QStringList tokenHostAgreements() const;
    void saveTokenHostAgreements(const QStringList& pairs);

    // The settings file's path, for the person and the tests.
    static QString fileName();

    // Makes the folder of the settings (and of the drafts) if it is not there yet, readable by its
    // owner alone, whichever of the program's writers comes first. False if it cannot be made.
    static bool makePrivateFolder();

    // The words the file uses for a security mode, and back; an unknown word reads as Automatic.
    static QString securityName(SendRequest::Security security);
    static SendRequest::Security securityFromName(const QString& name);
};
