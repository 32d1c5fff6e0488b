// Every word of a send: the status line of each step and event, the error box, the boxes that
// refuse a request, and what the password and settings windows say about the login. The SMTP client
// reports facts; the words live here.
#pragma once

#include "smtp/SendRequest.h"
#include "smtp/SmtpClientListener.h"
#include "smtp/SmtpOutcome.h"
#include "smtp/SmtpStep.h"

#include <QString>

namespace SendWords {

inline const QString kReady = QStringLiteral("Status : Ready to e-mail");
inline const QString kSent = QStringLiteral("Status : Your e-mail is successfully sent.");
// While the keyring is asked for the login's password, and while the password window waits.
inline const QString kReadingKeyring = QStringLiteral("Status : Looking for the password in the keyring");
inline const QString kAskingPassword = QStringLiteral("Status : Waiting for the password");
// The two answers of the box after the server refused the password.
inline const QString kEnterPassword = QStringLiteral("Enter password");
inline const QString kCancel = QStringLiteral("Cancel");
// Where no keyring answers: where a password lives then.
inline const QString kNoKeyring = QStringLiteral("No keyring is available: the password is kept until Quillpost closes.");
// Asked before a login goes out unencrypted (RFC 8314 5.2).
inline const QString kClearLoginWarning
    = QStringLiteral("With None, your password and your message travel unencrypted: anyone on the way can read "
                     "them.\n\nUse no encryption with this login?");
// The title of the program's own boxes.
inline const QString kTitle = QStringLiteral("Quillpost");
inline const QString kErrorTitle = QStringLiteral("SMTP Error");
// Added to the compose window's box of a failed send: the box holds one reply, the Log all of them.
inline const QString kSeeLog = QStringLiteral("\n\nThe whole dialogue is in Log.");

// The status line for a step; empty where the line before stays. `server` is the field as typed,
// trimmed.
QString status(SmtpStep step, const QString& server);
QString notice(SmtpClientListener::Notice notice, const QString& server, const QString& detail);
// The box of a send that failed: the reply as received, shortened where it is very long; or why the
// connection could not be made safe.
QString errorBox(const SmtpOutcome& outcome, const QString& server);
// The box that refuses a request before anything is connected; `detail` is the entry the problem
// names.
QString refusal(SendRequest::Problem problem, const QString& server, const QString& detail = QString());
// The box for a file that cannot go with the message, before anything is connected.
QString unreadableFile(const QString& path, Attachment::Problem problem);
// A size as people read it: "900 bytes", "12.0 kB", "31.2 MB".
QString sizeWords(qint64 bytes);

} // namespace SendWords
