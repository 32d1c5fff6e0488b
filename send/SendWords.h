// Every word of a send: the status line of each step and event, the error box, the boxes that
// refuse a request, and what the password and settings windows say about the login. The SMTP client
// reports facts; the words live here.
#pragma once

#include "smtp/SendRequest.h"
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
// Signing in with OAuth2: while the keyring is asked for the sign-in, while a token is renewed, and
// while the browser sign-in waits; the small window that waits for it; the box after the server
// refused a renewed token twice, and its answer.
inline const QString kReadingSignIn = QStringLiteral("Status : Looking for the sign-in in the keyring");
inline const QString kRenewingSignIn = QStringLiteral("Status : Renewing the sign-in");
inline const QString kSigningIn = QStringLiteral("Status : Waiting for the sign-in in your browser");
inline const QString kSignInFailed = QStringLiteral("Status : The sign-in failed");
// The provider refused the saved sign-in when it was renewed: the browser opens for a new one.
inline const QString kSavedSignInRefused
    = QStringLiteral("Status : The saved sign-in was refused; sign in again in your browser");
inline const QString kSignInAgain = QStringLiteral("Sign in again");
// The settings window's sign-in line and buttons.
inline const QString kNotSignedIn = QStringLiteral("Not signed in");
inline const QString kSignIn = QStringLiteral("Sign in");
inline const QString kSignOut = QStringLiteral("Sign out");
// A token never travels in clear.
inline const QString kOAuth2NeedsEncryption
    = QStringLiteral("A sign-in with OAuth2 never travels unencrypted: choose a protection other than None.");
// The title of the program's own boxes.
inline const QString kTitle = QStringLiteral("Quillpost");
inline const QString kErrorTitle = QStringLiteral("SMTP Error");
// Added to the compose window's box of a failed send: the box holds one reply, the Log all of them.
inline const QString kSeeLog = QStringLiteral("\n\nThe whole dialogue is in Log.");

// The status line for a step; empty where the line before stays. `server` is the field as typed,
// trimmed.
QString status(SmtpStep step, const QString& server);
// The status line of a send that has connected and now waits for the server's greeting.
inline const QString kConnected = QStringLiteral("Status : Connected");
// The status line that tells how a send ended where no box tells it: sent, or the connection could
// not be had or was lost. Empty for an outcome that a box tells.
QString endStatus(const SmtpOutcome& outcome, const QString& server);
// The box of a send that failed: the reply as received, shortened where it is very long; or why the
// connection could not be made safe.
QString errorBox(const SmtpOutcome& outcome, const QString& server);
// The compose window's box of a failed send: errorBox, its last line ends taken off, then kSeeLog.
QString errorBoxWithLog(const SmtpOutcome& outcome, const QString& server);
// The box that refuses a request before anything is connected; `detail` is the entry the problem
// names.
QString refusal(SendRequest::Problem problem, const QString& server, const QString& detail = QString());
// The box for a file that cannot go with the message, before anything is connected.
QString unreadableFile(const QString& path, Attachment::Problem problem);
// A size as people read it: "900 bytes", "12.0 kB", "31.2 MB".
QString sizeWords(qint64 bytes);

// "Sign in to <provider> in your browser…": the small window that waits for the browser sign-in.
QString signInWaiting(const QString& provider);
// "Signed in as <user>".
QString signedInAs(const QString& user);
// Asked before a known provider's token goes to a server that is not the provider's own.
QString tokenHostQuestion(const QString& host, const QString& provider);
// The settings window's Save refuses a CA file the send would refuse: `reason` as the send words it.
QString unusableCaFile(const QString& path, const QString& reason);
// The box after the server refused a token that was renewed for the send: the user and what the
// server's answer said (its status and scope).
QString signInRefused(const SmtpOutcome& outcome, const QString& user);

} // namespace SendWords
