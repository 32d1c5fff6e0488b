// A CA file of one's own is read one way everywhere. The settings window's Save refuses what a send
// would refuse (a FIFO, a folder, a file with no certificate, a file that is not there), in the
// words the send uses, and keeps the window open; a good file saves. The sign-in's token requests
// read the file the same non-blocking way, and trust it for another provider only: a known
// provider's token address is checked against the system's CAs alone.
#include "settings_steps.h"

#include "message/StringMessageSource.h"
#include "send/SendSession.h"
#include "send/SendWords.h"
#include "smtp/TlsFilter.h"
#include "support/test_ca.h"

#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace settings_steps;

namespace {

using Login = ConnectionSettings::Login;

// Opens the FIFO's writing end once a reader waits on it, so that a reader that blocked in open()
// comes back (to a file that is empty) instead of holding the test for good.
class FifoReleaser
{
public:
    explicit FifoReleaser(const QString& path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { run(); })
    {
    }
    ~FifoReleaser()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(fd >= 0 ? 50 : 200));
        }
    }

    QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class CaFileChecks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ca = TestCa::shared(&why);
        if (ca == nullptr) {
            GTEST_SKIP() << why.toStdString();
        }
        ASSERT_TRUE(folder.isValid());
        fifo = folder.filePath(u"ca.fifo"_qs);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        notPem = folder.filePath(u"notes.txt"_qs);
        QFile file(notPem);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("no certificate here\n");
    }

    void TearDown() override { closeEverything(window); }

    // What a send would say about the file: the TLS filter's reason.
    static QString sendsReason(const QString& path)
    {
        const TlsFilter filter(u"mail.example.org"_qs, path);
        EXPECT_EQ(filter.failure().kind, TlsFilter::Failure::Kind::CaFile);
        return filter.failure().reason;
    }

    const TestCa* ca = nullptr;
    QString why;
    QTemporaryDir folder;
    QString fifo;
    QString notPem;
    QPointer<formMain> window;
};

TEST_F(CaFileChecks, SaveRefusesWhatTheSendWouldRefuseInItsWords)
{
    window = openComposeWindow();
    const FifoReleaser releaser(fifo);
    const QString rows[] = {fifo, folder.path(), notPem, folder.filePath(u"missing.pem"_qs)};
    for (const QString& path : rows) {
        SCOPED_TRACE(path.toStdString());
        formSettings* settings = openSettings(window);
        ASSERT_NE(settings, nullptr);
        settings->txtCaFile->setText(path);
        ShownBox shown;
        answerNextBox(&shown);
        QElapsedTimer clock;
        clock.start();
        click(settings->cmdSave);
        EXPECT_TRUE(waitFor([&] { return !shown.text.isEmpty(); }, 3000)) << "no box";
        EXPECT_LT(clock.elapsed(), 2000) << "the file held the window";
        EXPECT_EQ(shown.text.toStdString(), SendWords::unusableCaFile(path, sendsReason(path)).toStdString());
        ASSERT_TRUE(formSettings::instance().exists()) << "the window closed";
        EXPECT_TRUE(window->connectionSettings().caFile.isEmpty()) << "it was saved";
        click(settings->cmdCancel);
        ASSERT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    }

    formSettings* settings = openSettings(window);
    ASSERT_NE(settings, nullptr);
    settings->txtCaFile->setText(ca->caFile());
    click(settings->cmdSave);
    EXPECT_TRUE(waitFor([] { return !formSettings::instance().exists(); }));
    EXPECT_EQ(window->connectionSettings().caFile, ca->caFile());
}

TEST_F(CaFileChecks, TokenRequestsTrustTheCaFileForAnotherProviderOnlyAndNeverWaitForIt)
{
    struct Row
    {
        const char* name;
        Login login;
        QString caFile;
        qsizetype trusted; // certificates added for the token requests
    };
    const FifoReleaser releaser(fifo);
    const Row rows[] = {
        {"Microsoft", Login::Microsoft, ca->caFile(), 0},
        {"Google", Login::Google, ca->caFile(), 0},
        {"another provider", Login::OtherOAuth2, ca->caFile(), 1},
        {"another provider, a FIFO", Login::OtherOAuth2, fifo, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Credentials credentials;
        ConnectionSettings settings;
        settings.security = SendRequest::Security::StartTls;
        settings.user = u"ann@example.org"_qs;
        settings.caFile = row.caFile;
        settings.login = row.login;
        settings.clientId = u"client-1"_qs;
        settings.authorizationUrl = u"https://id.example.org/authorize"_qs;
        settings.tokenUrl = u"https://id.example.org/token"_qs;
        settings.scope = u"mail"_qs;
        credentials.useForThisRun(settings);
        SendSession session(credentials);
        // The provider's own server, so nothing is asked before the sign-in.
        const QString server =
            row.login == Login::Google ? u"smtp.gmail.com:465"_qs : u"smtp.office365.com:587"_qs;
        session.signIn().setOpener([](const QUrl&) { return true; });
        SendRequest::Problem problem;
        std::optional<SendRequest> request =
            SendRequest::build({server,
                                settings.user,
                                u"bob@example.net"_qs,
                                u"Hello"_qs,
                                settings.security,
                                settings.user,
                                settings.caFile,
                                {},
                                {}},
                               std::make_unique<StringMessageSource>(u"Hi Bob"_qs), &problem);
        ASSERT_TRUE(request.has_value());
        QElapsedTimer clock;
        clock.start();
        session.start(std::move(*request), settings.user);
        EXPECT_TRUE(waitFor([&] { return session.phase() == SendSession::Phase::SigningIn; }, 5000));
        EXPECT_LT(clock.elapsed(), 2000) << "the CA file held the window";
        EXPECT_EQ(session.signIn().extraCaCertificates().size(), row.trusted);
        session.stop();
    }
}

} // namespace
