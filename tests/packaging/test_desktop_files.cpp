// What the desktop reads about the program: the desktop entry, the AppStream metainfo and the icon
// set, checked by the desktop's own validators and against each other.
#include "support/run_tool.h"
#include "windows/pictures.h"
#include "support/test_paths.h"

#include <QHash>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

const QString kAssets = test_paths::source("/assets/");
const QString kId = QStringLiteral("org.quillpost.Quillpost");
const QString kDesktopEntry = kAssets + kId + QStringLiteral(".desktop");
const QString kMetainfo = kAssets + kId + QStringLiteral(".metainfo.xml");
const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

TEST(DesktopFiles, TheMetainfoPassesAppstreamcliWithoutWarnings)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/appstreamcli"))) {
        GTEST_SKIP() << "appstreamcli is missing (scripts/setup.sh installs appstream for the tests)";
    }
    const ToolRun validate = runTool(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                                      QStringLiteral("--no-color"), kMetainfo});
    EXPECT_TRUE(validate.ok) << validate.output.toStdString();
    // Warnings ("W:") fail too; infos and pedantic hints do not.
    EXPECT_FALSE(validate.output.contains("W:") || validate.output.contains("E:")) << validate.output.toStdString();
}

TEST(DesktopFiles, TheDesktopEntryPassesDesktopFileValidate)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/desktop-file-validate"))) {
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/setup.sh installs desktop-file-utils for the tests)";
    }
    const ToolRun validate = runTool(QStringLiteral("desktop-file-validate"), {kDesktopEntry});
    EXPECT_TRUE(validate.ok) << validate.output.toStdString();
    EXPECT_TRUE(validate.output.isEmpty()) << validate.output.toStdString();
}

// The entry opens mailto: links with the URL as the one argument, and names the icon and the
// metainfo by the same ID.
TEST(DesktopFiles, TheEntryHandlesMailtoAndSharesTheMetainfosId)
{
    // Read by hand: QSettings takes the ";" that ends each list item for a comment.
    QFile desktop(kDesktopEntry);
    ASSERT_TRUE(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
    QHash<QString, QHash<QString, QString>> groups;
    QString group;
    for (const QString& line : QString::fromUtf8(desktop.readAll()).split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.mid(1, line.size() - 2);
        } else if (equals > 0) {
            groups[group].insert(line.left(equals), line.mid(equals + 1));
        }
    }
    const QHash<QString, QString> entry = groups.value(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Exec")), QStringLiteral("quillpost %u"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")), kId);
    EXPECT_EQ(entry.value(QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/mailto;"));
    // Files selected in a file manager go with a new message, each as an argument after --attach.
    EXPECT_EQ(entry.value(QStringLiteral("Actions")), QStringLiteral("send-files;"));
    const QHash<QString, QString> sendFiles = groups.value(QStringLiteral("Desktop Action send-files"));
    EXPECT_EQ(sendFiles.value(QStringLiteral("Name")), QStringLiteral("Send with Quillpost"));
    EXPECT_EQ(sendFiles.value(QStringLiteral("Exec")), QStringLiteral("quillpost --attach %F"));

    // The first text of each element the desktop looks up.
    QFile file(kMetainfo);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QHash<QString, QString> first;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            const QString name = reader.name().toString();
            if (name == u"id" || name == u"launchable" || name == u"binary") {
                first.insert(name, first.value(name, reader.readElementText()));
            }
        }
    }
    ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_EQ(first.value(QStringLiteral("id")), kId);
    EXPECT_EQ(first.value(QStringLiteral("launchable")), kId + QStringLiteral(".desktop"));
    EXPECT_EQ(first.value(QStringLiteral("binary")), QStringLiteral("quillpost"));
}

// Every size of the theme's set is drawn at that size with smooth (partly transparent) edges, the
// SVG is a drawing at all, and the windows' icon carries every size.
TEST(DesktopFiles, TheIconSetHasEverySizeAndTheWindowsUseIt)
{
    for (int size : kSizes) {
        const QString path = kAssets + QStringLiteral("icon/hicolor/%1x%1/apps/").arg(size) + kId + QStringLiteral(".png");
        const QImage icon(path);
        ASSERT_FALSE(icon.isNull()) << path.toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
        EXPECT_TRUE(icon.hasAlphaChannel());
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "the corner is transparent at " << size;
        EXPECT_EQ(icon.pixelColor(size / 2, size * 3 / 4), QColor(128, 128, 255)) << "the envelope at " << size;
    }

    QFile svg(kAssets + QStringLiteral("icon/hicolor/scalable/apps/") + kId + QStringLiteral(".svg"));
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&svg);
    int shapes = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && (reader.name() == u"polygon" || reader.name() == u"rect" || reader.name() == u"polyline")) {
            ++shapes;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    EXPECT_GT(shapes, 5);

    const QList<QSize> sizes = pictures::icon().availableSizes();
    for (int size : kSizes) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << "the window icon lacks " << size;
    }
}

} // namespace
