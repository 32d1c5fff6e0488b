#include "private_namespace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kFolderVariable[] = "QP_PRIVATE_NAMESPACE";
constexpr char kLoopbackVariable[] = "QP_PRIVATE_NAMESPACE_LO";
constexpr int kSkipped = 77;

QString currentCase()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name());
}

// The unshare arguments that work here, or none; `why` then says what unshare answered.
QStringList unshareArguments(QString* why)
{
    const QList<QStringList> ways = {{u"-m"_qs, u"--propagation"_qs, u"private"_qs}, {u"-Urnm"_qs}};
    for (const QStringList& way : ways) {
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(u"unshare"_qs, way + QStringList{u"--"_qs, u"true"_qs});
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
            && probe.exitCode() == 0) {
            return way;
        }
        const QString answer = QString::fromLocal8Bit(probe.readAll()).trimmed();
        *why += u"unshare %1: %2; "_qs.arg(way.join(u' '), answer.isEmpty() ? probe.errorString() : answer);
    }
    return {};
}

bool bringLoopbackUp(QString* why)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    if (!up) {
        *why = u"lo stays down: "_qs + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

} // namespace

bool PrivateNamespace::enter(const Files& files)
{
    if (qEnvironmentVariableIsSet(kFolderVariable)) {
        bindFiles();
        return !::testing::Test::HasFailure();
    }
    runChild(files);
    return false;
}

void PrivateNamespace::runChild(const Files& files)
{
    QString why;
    const QStringList unshare = unshareArguments(&why);
    if (unshare.isEmpty()) {
        GTEST_SKIP() << "no private mount namespace here (" << why.toStdString() << ")";
    }
    QTemporaryDir folder;
    for (const auto& [name, text] :
         {std::pair{u"resolv.conf"_qs, files.resolvConf}, std::pair{u"hosts"_qs, files.hosts}}) {
        QFile file(folder.filePath(name));
        if (!text.isEmpty() && (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())) {
            FAIL() << "cannot write " << file.fileName().toStdString();
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFolderVariable), folder.path());
    if (unshare.contains(u"-Urnm"_qs)) {
        environment.insert(QString::fromLatin1(kLoopbackVariable), u"1"_qs);
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"unshare"_qs,
                unshare
                    + QStringList{u"--"_qs, QCoreApplication::applicationFilePath(),
                                  u"--gtest_filter="_qs + currentCase(), u"--gtest_color=no"_qs});
    if (!child.waitForFinished(files.timeoutMs)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the case had not ended after " << files.timeoutMs << " ms:\n"
               << child.readAll().toStdString();
    }
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == kSkipped) {
        GTEST_SKIP() << "skipped inside the namespace:\n" << output.toStdString();
    }
    const bool ran = output.contains(u"[  PASSED  ] 1 test."_qs);
    EXPECT_TRUE(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && ran)
        << "the case inside the namespace ended with " << child.exitCode() << ":\n"
        << output.toStdString();
}

void PrivateNamespace::bindFiles()
{
    const QDir folder(qEnvironmentVariable(kFolderVariable));
    QString why;
    if (qEnvironmentVariableIsSet(kLoopbackVariable) && !bringLoopbackUp(&why)) {
        FAIL() << why.toStdString();
    }
    for (const char* name : {"resolv.conf", "hosts"}) {
        const QString file = folder.filePath(QString::fromLatin1(name));
        if (!QFile::exists(file)) {
            continue;
        }
        const QByteArray target = QByteArray("/etc/") + name;
        if (::mount(QFile::encodeName(file).constData(), target.constData(), nullptr, MS_BIND, nullptr)
            != 0) {
            FAIL() << "cannot bind " << file.toStdString() << " over " << target.constData() << ": "
                   << std::strerror(errno);
        }
    }
}
