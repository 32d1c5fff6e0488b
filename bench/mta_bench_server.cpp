// bench_mta ADDRESS PORT CA_FILE CERT_FILE KEY_FILE [--oauth2 AUTHORIZATION_PORT]
// Runs the tests' private Postfix with Dovecot logins for the benchmark: STARTTLS submission with a
// login on ADDRESS:PORT, showing the bench's certificate. Once it listens it prints one line,
//   ready user=<login name> password_file=<mode 0600 file holding the password>
// and waits for SIGTERM, SIGINT or SIGHUP (or its parent's end), then stops both daemons before it
// exits. The password itself is never printed.
//
// With --oauth2 the tests' authorization server runs too, on ADDRESS:AUTHORIZATION_PORT with the
// tests' CA, Dovecot asks it about each bearer token, and one token is signed in for at once, as a
// run that signed in earlier holds it. The password login still works for the token's user, and the
// line then ends with
//   token_file=<mode 0600 file holding the access token>
// Neither the token nor the password is printed.
#include "oauth_server.h"
#include "private_mta.h"
#include "test_ca.h"

#include "common/SecretBytes.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>

namespace {

void ignoreSignal(int)
{
}

// Blocks until one of the stop signals comes. Afterwards they are caught by a handler that does
// nothing, so a second one cannot cut the clean-up short, and the daemons' stop commands (which
// inherit the mask, not the handler) see them as usual.
void waitForStopSignal()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopSignals, signal);
    }
    int received = 0;
    sigwait(&stopSignals, &received);
    struct sigaction quiet = {};
    quiet.sa_handler = ignoreSignal;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaction(signal, &quiet, nullptr);
    }
    sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
}

void blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&stopSignals, signal);
    }
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
}

const QString kTokenUser = QStringLiteral("alice@example.org");

// The token into a file only root can read, in a folder that goes when the server stops.
bool writeToken(const QString& path, const SecretBytes& token)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    return file.write(token.data(), qint64(token.size())) == qint64(token.size());
}

} // namespace

int main(int argc, char** argv)
{
    // The sign-in's network classes want an application object; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool oauth2 = argc == 8 && std::strcmp(argv[6], "--oauth2") == 0;
    if (argc != 6 && !oauth2) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT CA_FILE CERT_FILE KEY_FILE [--oauth2 AUTHORIZATION_PORT]\n",
                     argv[0]);
        return 2;
    }
    // A bench script that dies without its clean-up still takes the server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    PrivateMtaOptions options;
    options.address = QString::fromLocal8Bit(argv[1]);
    options.startTlsPort = quint16(QString::fromLocal8Bit(argv[2]).toUInt());
    options.login = true;
    options.certificates = {QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]),
                            QString::fromLocal8Bit(argv[5])};

    // Blocked before the daemons start would leave them blocked too (the mask is inherited), so
    // only once they run; a signal in between waits, pending, for sigwait.
    QString why;
    std::unique_ptr<OAuthServerProcess> authorization;
    const TestCa* ca = nullptr;
    if (oauth2) {
        ca = TestCa::shared(&why);
        if (ca) {
            authorization = OAuthServerProcess::start(options.address, quint16(QString::fromLocal8Bit(argv[7]).toUInt()),
                                                      *ca, &why);
        }
        if (!authorization) {
            std::fprintf(stderr, "bench_mta: no authorization server: %s\n", qPrintable(why));
            return 1;
        }
        options.user = kTokenUser;
        options.oauth2IntrospectionUrl = authorization->url(QStringLiteral("/introspect")).toString();
        options.oauth2CaFile = ca->caFile();
    }
    std::unique_ptr<PrivateMta> mta = PrivateMta::start(options, &why);
    blockStopSignals();
    if (!mta) {
        std::fprintf(stderr, "bench_mta: %s\n", qPrintable(why));
        return 1;
    }
    QTemporaryDir tokenFolder;
    if (oauth2) {
        const SecretBytes token = signInThroughBrowser(*authorization, *ca, kTokenUser);
        const QString tokenFile = tokenFolder.filePath(QStringLiteral("token"));
        if (token.size() == 0 || !tokenFolder.isValid() || !writeToken(tokenFile, token)) {
            std::fprintf(stderr, "bench_mta: the sign-in gave no token\n");
            return 1;
        }
        std::printf("ready user=%s password_file=%s token_file=%s\n", qPrintable(mta->user()),
                    qPrintable(mta->passwordFile()), qPrintable(tokenFile));
    } else {
        std::printf("ready user=%s password_file=%s\n", qPrintable(mta->user()), qPrintable(mta->passwordFile()));
    }
    std::fflush(stdout);
    waitForStopSignal();
    mta.reset();
    return 0;
}
