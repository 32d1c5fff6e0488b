// The Debian package, made by CPack from this build folder: what it holds, what lintian says of it,
// and, as root, a whole life on the machine: dpkg -i, the installed program's --version and one
// message sent through it, dpkg -r, and nothing left behind. Registered only in the plain build,
// so the sanitized build running beside it never installs or removes at the same time.
#include "support/loopback_addresses.h"
#include "support/program_send.h"
#include "support/run_tool.h"
#include "support/smtp_servers.h"
#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <unistd.h>

namespace {

const QString kBuild = test_paths::build("");

QString lines(const QByteArray& output)
{
    return QString::fromLocal8Bit(output);
}

class Package : public ::testing::Test
{
protected:
    // One package for every case: CPack strips and asks dpkg-shlibdeps, which takes seconds.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<QTemporaryDir>();
        if (!QFile::exists(QStringLiteral("/usr/bin/dpkg-shlibdeps"))) {
            s_why = QStringLiteral("dpkg-shlibdeps is missing (scripts/setup.sh installs dpkg-dev for the tests)");
            return;
        }
        // The package folder is the test's own, so nothing collides with the build folder's files.
        const ToolRun cpack = runTool(QStringLiteral("cpack"),
                                      {QStringLiteral("--config"), kBuild + QStringLiteral("/CPackConfig.cmake"),
                                       QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), s_folder->path()},
                                      {}, 120000);
        const QStringList made = QDir(s_folder->path()).entryList({QStringLiteral("quillpost_*.deb")});
        if (!cpack.ok || made.size() != 1) {
            s_failure = QStringLiteral("cpack made no package:\n") + lines(cpack.output);
            return;
        }
        s_deb = s_folder->filePath(made.constFirst());
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        if (!s_why.isEmpty()) {
            GTEST_SKIP() << s_why.toStdString();
        }
        ASSERT_TRUE(s_failure.isEmpty()) << s_failure.toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline QString s_deb;
    static inline QString s_why;
    static inline QString s_failure;
};

TEST_F(Package, HoldsTheStrippedProgramItsDesktopFilesAndWorkedOutDependencies)
{
    EXPECT_TRUE(QFileInfo(s_deb).fileName().startsWith(QStringLiteral("quillpost_1.0_"))) << s_deb.toStdString();
    const ToolRun fields = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QStringLiteral("Depends")});
    ASSERT_TRUE(fields.ok) << fields.output.toStdString();
    // From dpkg-shlibdeps: the libraries the program links, with versions; and the one it opens itself.
    for (const char* dependency : {"libqt6widgets6 (>=", "libqt6keychain1 (>=", "libssl3 (>=", "libc6 (>=", "libsecret-1-0"}) {
        EXPECT_TRUE(fields.output.contains(dependency)) << dependency << " in " << fields.output.toStdString();
    }

    const ToolRun contents = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), s_deb});
    ASSERT_TRUE(contents.ok);
    QStringList expected{
        QStringLiteral("./usr/bin/quillpost"),
        QStringLiteral("./usr/share/applications/org.quillpost.Quillpost.desktop"),
        QStringLiteral("./usr/share/metainfo/org.quillpost.Quillpost.metainfo.xml"),
        QStringLiteral("./usr/share/icons/hicolor/scalable/apps/org.quillpost.Quillpost.svg"),
        QStringLiteral("./usr/share/man/man1/quillpost.1.gz"),
        QStringLiteral("./usr/share/doc/quillpost/copyright"),
        QStringLiteral("./usr/share/doc/quillpost/changelog.gz"),
    };
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        expected.append(QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/org.quillpost.Quillpost.png").arg(size));
    }
    for (const QString& path : expected) {
        EXPECT_TRUE(contents.output.contains((u' ' + path + u'\n').toUtf8())) << path.toStdString();
    }

    QTemporaryDir unpacked;
    ASSERT_TRUE(runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, unpacked.path()}).ok);
    const ToolRun sections = runTool(QStringLiteral("readelf"), {QStringLiteral("-S"), unpacked.filePath(QStringLiteral("usr/bin/quillpost"))});
    ASSERT_TRUE(sections.ok) << sections.output.toStdString();
    EXPECT_FALSE(sections.output.contains(".symtab")) << "the program is not stripped";
    EXPECT_FALSE(sections.output.contains(".debug_info")) << "the program carries its debugging information";
}

TEST_F(Package, LintianFindsNoErrorsOrWarnings)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/lintian"))) {
        GTEST_SKIP() << "lintian is missing (scripts/setup.sh installs it for the tests)";
    }
    const ToolRun lintian = runTool(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error,warning"), s_deb}, {}, 120000);
    EXPECT_TRUE(lintian.ok) << lintian.output.toStdString();
}

// Removes the package whatever happens to the case, so a failing run leaves the machine as it was.
struct RemovedAtTheEnd
{
    ~RemovedAtTheEnd()
    {
        if (installed()) {
            runTool(QStringLiteral("dpkg"), {QStringLiteral("-r"), QStringLiteral("quillpost")}, {}, 120000);
        }
    }
    static bool installed()
    {
        const ToolRun status = runTool(QStringLiteral("dpkg-query"),
                                       {QStringLiteral("-W"), QStringLiteral("-f=${db:Status-Status}"), QStringLiteral("quillpost")});
        return status.ok && status.output != "not-installed";
    }
};

TEST_F(Package, InstallsSendsThroughTheInstalledProgramAndRemovesWithoutATrace)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "installing with dpkg -i needs root (CI runs the suite as root)";
    }
    if (RemovedAtTheEnd::installed()) {
        GTEST_SKIP() << "a quillpost package is already installed here; this test would replace it";
    }
    if (const QString why = program_send::unavailable(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    QString why;
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd,
                                                 QString::fromLatin1(loopback::kInstalledPackage), loopback::kPort, &why);
    if (!server) {
        GTEST_SKIP() << why.toStdString();
    }

    const RemovedAtTheEnd removal;
    const ToolRun install = runTool(QStringLiteral("dpkg"), {QStringLiteral("-i"), s_deb}, {}, 120000);
    ASSERT_TRUE(install.ok) << install.output.toStdString();
    const ToolRun listed = runTool(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("quillpost")});
    ASSERT_TRUE(listed.ok);
    QStringList files;
    for (const QString& path : lines(listed.output).split(u'\n', Qt::SkipEmptyParts)) {
        if (QFileInfo(path).isFile()) {
            files.append(path);
        }
    }
    EXPECT_TRUE(files.contains(QStringLiteral("/usr/bin/quillpost"))) << lines(listed.output).toStdString();

    const ToolRun version = runTool(QStringLiteral("/usr/bin/quillpost"), {QStringLiteral("--version")});
    EXPECT_TRUE(version.ok);
    EXPECT_EQ(version.output, QByteArray("quillpost 1.0\n"));

    const program_send::Run run = program_send::sendOnce(
        QStringLiteral("/usr/bin/quillpost"),
        {QStringLiteral("--to"), QStringLiteral("bob@example.test"), QStringLiteral("--subject"),
         QStringLiteral("From the package"), QStringLiteral("--body"), QStringLiteral("Installed and sent.")},
        loopback::withPort(loopback::kInstalledPackage), *server, 220, 239);
    EXPECT_TRUE(run.failure.isEmpty()) << run.failure.toStdString() << "\n" << run.standardError.toStdString();
    if (run.failure.isEmpty()) {
        const QJsonObject info = server->info(1);
        EXPECT_EQ(info[QStringLiteral("rcpt_tos")].toArray(), QJsonArray{QStringLiteral("bob@example.test")});
        EXPECT_EQ(info[QStringLiteral("subject")].toString(), QStringLiteral("From the package"));
        EXPECT_EQ(server->body(1), QByteArray("Installed and sent.\r\n"));
    }

    const ToolRun remove = runTool(QStringLiteral("dpkg"), {QStringLiteral("-r"), QStringLiteral("quillpost")}, {}, 120000);
    ASSERT_TRUE(remove.ok) << remove.output.toStdString();
    EXPECT_FALSE(RemovedAtTheEnd::installed()) << "dpkg still knows the package (conffiles left?)";
    for (const QString& file : files) {
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " is left behind";
    }
}

} // namespace
