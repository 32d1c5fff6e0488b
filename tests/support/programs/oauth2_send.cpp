// One send signed in with OAuth2, as a fresh run of the program makes it: the connection settings
// and the client secret and refresh token come from where the program keeps them (the settings file
// and the desktop's keyring), the browser is opened the program's own way. The OAuth2 tests start it
// as a second process to show that nothing but those places carries a sign-in from one run to the
// next.
//
//   qp_oauth2_send SERVER RECIPIENT [SIGN_IN_SECONDS]
//
// Prints each status line and the words of each box, one a line ("status: ...", "box: ..."), and
// "browser" when it began a browser sign-in; a sign-in nobody finishes within SIGN_IN_SECONDS
// (20 by default) is cancelled. Exits 0 when the message was sent, 1 when the send ended otherwise,
// 2 when it did not end in time, 3 when the request could not be made.
#include "message/StringMessageSource.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "settings/Credentials.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace {

void say(const char* kind, const QString& text)
{
    std::printf("%s: %s\n", kind, text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    SettingsStore::nameApplication();
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        say("usage", u"qp_oauth2_send SERVER RECIPIENT [SIGN_IN_SECONDS]"_qs);
        return 3;
    }
    const QString server = arguments.at(1);
    const int signInSeconds = arguments.size() > 3 ? arguments.at(3).toInt() : 20;

    Credentials credentials;
    credentials.load();
    const ConnectionSettings& settings = credentials.settings();
    SendRequest::Problem problem;
    std::optional<SendRequest> request = SendRequest::build(
        {server,
         settings.user,
         arguments.at(2),
         u"From a second run"_qs,
         settings.security,
         settings.user,
         settings.caFile,
         {},
         {}},
        std::make_unique<StringMessageSource>(u"Sent with the sign-in the first run kept."_qs), &problem);
    if (!request) {
        say("usage", u"the request could not be made"_qs);
        return 3;
    }

    SendSession session(credentials);
    bool sent = false;
    QObject::connect(&session, &SendSession::statusChanged,
                     [](const QString& status) { say("status", status); });
    QObject::connect(&session, &SendSession::signInFailed, [](const QString& words) { say("box", words); });
    QObject::connect(&session, &SendSession::signInWanted, [&session, signInSeconds](const QString&) {
        say("browser", QString());
        QTimer::singleShot(signInSeconds * 1000, &session, [&session] { session.signInCancelled(); });
    });
    QObject::connect(&session, &SendSession::finished, [&](const SmtpOutcome& outcome) {
        sent = outcome.isSent();
        if (!sent) {
            say("box",
                outcome.kind == SmtpOutcome::Kind::TokenRefused
                    ? SendWords::signInRefused(outcome, settings.user)
                    : SendWords::errorBox(outcome, server));
        }
    });
    QObject::connect(&session, &SendSession::phaseChanged, &app, [&app](SendSession::Phase phase) {
        if (phase == SendSession::Phase::Ready) {
            app.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, &app, [&] {
        timedOut = true;
        session.stop();
        app.quit();
    });
    limit.start((signInSeconds + 40) * 1000);
    session.start(std::move(*request), settings.user);
    if (session.phase() != SendSession::Phase::Ready) {
        app.exec();
    }
    return timedOut ? 2 : sent ? 0 : 1;
}
