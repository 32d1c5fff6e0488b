#include "signin/OAuth2Providers.h"

namespace OAuth2Providers {

const QList<OAuth2Provider>& all()
{
    static const QList<OAuth2Provider> rows = {
        // Endpoints ("common" takes work, school and personal accounts alike):
        //   https://learn.microsoft.com/en-us/entra/identity-platform/v2-oauth2-auth-code-flow
        //   https://learn.microsoft.com/entra/identity-platform/v2-protocols
        // Scope (SMTP.Send on the Outlook resource; offline_access for a refresh token):
        //   https://learn.microsoft.com/en-us/exchange/client-developer/legacy-protocols/how-to-authenticate-an-imap-pop-smtp-application-by-using-oauth
        // Redirect: the desktop platform of an app registration offers http://localhost, and the
        // port of a localhost redirect is not compared:
        //   https://learn.microsoft.com/entra/identity-platform/reply-url
        // Servers: smtp-mail.outlook.com:587 with STARTTLS for Outlook.com,
        //   https://support.microsoft.com/en-us/office/pop-imap-and-smtp-settings-8361e398-8af4-4e97-b147-6c6c4ac95353
        // and smtp.office365.com:587 for Microsoft 365 mailboxes,
        //   https://learn.microsoft.com/en-us/exchange/mail-flow-best-practices/how-to-set-up-a-multifunction-device-or-application-to-send-email-using-microsoft-365-or-office-365
        {OAuth2Provider::Kind::Microsoft, QStringLiteral("Microsoft account (OAuth2)"), QStringLiteral("Microsoft"),
         QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")),
         QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")),
         QStringLiteral("https://outlook.office.com/SMTP.Send offline_access"), QStringLiteral("localhost"),
         {QStringLiteral("smtp.office365.com:587"), QStringLiteral("smtp-mail.outlook.com:587")}},
        // Endpoints and the loopback redirect of desktop apps (http://127.0.0.1:<port>):
        //   https://developers.google.com/identity/protocols/oauth2/native-app
        // Scope for SMTP:
        //   https://developers.google.com/gmail/xoauth2_protocol
        // Server: smtp.gmail.com, TLS on 465:
        //   https://support.google.com/mail/answer/7104828
        {OAuth2Provider::Kind::Google, QStringLiteral("Google account (OAuth2)"), QStringLiteral("Google"),
         QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
         QUrl(QStringLiteral("https://oauth2.googleapis.com/token")), QStringLiteral("https://mail.google.com/"),
         QStringLiteral("127.0.0.1"), {QStringLiteral("smtp.gmail.com:465")}},
        // The loopback literal: RFC 8252 8.3 prefers it to "localhost", which a resolver might
        // send elsewhere.
        {OAuth2Provider::Kind::Other, QStringLiteral("Other OAuth2 provider"), QString(), QUrl(), QUrl(), QString(),
         QStringLiteral("127.0.0.1"), {}},
    };
    return rows;
}

const OAuth2Provider& of(OAuth2Provider::Kind kind)
{
    for (const OAuth2Provider& row : all()) {
        if (row.kind == kind) {
            return row;
        }
    }
    return all().constLast();
}

OAuth2Provider::Kind forServer(const QString& server)
{
    for (const OAuth2Provider& row : all()) {
        for (const QString& known : row.servers) {
            if (known.compare(server.trimmed(), Qt::CaseInsensitive) == 0) {
                return row.kind;
            }
        }
    }
    return OAuth2Provider::Kind::Other;
}

bool takesTokensAt(OAuth2Provider::Kind kind, const QString& host)
{
    if (kind == OAuth2Provider::Kind::Other) {
        return true;
    }
    QString name = host.trimmed();
    if (name.endsWith(u'.')) {
        name.chop(1);
    }
    for (const QString& server : of(kind).servers) {
        const QString known = server.left(server.lastIndexOf(u':'));
        if (known.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace OAuth2Providers
