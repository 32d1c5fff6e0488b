// bench_mta ADDRESS PORT CA_FILE CERT_FILE KEY_FILE
// Runs the tests' private Postfix with Dovecot logins for the benchmark: STARTTLS submission with a
// login on ADDRESS:PORT, showing the bench's certificate. Once it listens it prints one line,
//   ready user=<login name> password_file=<mode 0600 file holding the password>
// and waits for SIGTERM, SIGINT or SIGHUP (or its parent's end), then stops both daemons before it
// exits. The password itself is never printed.
#include "private_mta.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT CA_FILE CERT_FILE KEY_FILE\n", argv[0]);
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
    std::unique_ptr<PrivateMta> mta = PrivateMta::start(options, &why);
    blockStopSignals();
    if (!mta) {
        std::fprintf(stderr, "bench_mta: %s\n", qPrintable(why));
        return 1;
    }
    std::printf("ready user=%s password_file=%s\n", qPrintable(mta->user()), qPrintable(mta->passwordFile()));
    std::fflush(stdout);
    waitForStopSignal();
    mta.reset();
    return 0;
}
