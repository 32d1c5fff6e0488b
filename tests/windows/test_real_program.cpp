// The built program itself: started as a person starts it, in a real X11 window on a virtual X
// server, and looked at from outside through the server's frame buffer.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kProgram = QStringLiteral(QP_BINARY_DIR "/quillpost");
const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");

// The screen's contents from the XWD file that Xvfb keeps of its frame buffer (-fbdir): a header
// of 32-bit big-endian fields, a colour table, then the pixels.
std::optional<QImage> readFrameBuffer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (data.size() < 100) {
        return std::nullopt;
    }
    const auto field = [&](int n) { return qFromBigEndian<quint32>(data.constData() + 4 * n); };
    const quint32 headerSize = field(0);
    const int width = int(field(4));
    const int height = int(field(5));
    const bool lsbFirst = field(7) == 0;
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 masks[3] = {field(14), field(15), field(16)};
    const quint32 colours = field(19);
    const qsizetype pixels = qsizetype(headerSize) + qsizetype(colours) * 12;
    if (bitsPerPixel != 32 || data.size() < pixels + qsizetype(bytesPerLine) * height) {
        return std::nullopt;
    }
    const auto channel = [](quint32 value, quint32 mask) {
        return int((value & mask) >> qCountTrailingZeroBits(mask));
    };
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const char* row = data.constData() + pixels + qsizetype(y) * bytesPerLine;
        for (int x = 0; x < width; ++x) {
            const quint32 value = lsbFirst ? qFromLittleEndian<quint32>(row + 4 * x)
                                           : qFromBigEndian<quint32>(row + 4 * x);
            image.setPixel(x, y, qRgb(channel(value, masks[0]), channel(value, masks[1]),
                                      channel(value, masks[2])));
        }
    }
    return image;
}

// A virtual X server on a display number nobody uses, white behind all windows, stopped at the end.
class VirtualScreen
{
public:
    bool start()
    {
        for (int n = 90; n < 190; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))) {
                continue;
            }
            m_display = n;
            m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_server.start(kXvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                   QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                   QStringLiteral("-wr"), QStringLiteral("-fbdir"), m_folder.path()});
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (m_server.waitForStarted(5000)
                && QTest::qWaitFor([&] { return QFile::exists(socket) || m_server.state() != QProcess::Running; },
                                   10000)
                && m_server.state() == QProcess::Running) {
                return true;
            }
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        return false;
    }

    ~VirtualScreen()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QString display() const { return QStringLiteral(":%1").arg(m_display); }
    std::optional<QImage> grab() const { return readFrameBuffer(m_folder.path() + QStringLiteral("/Xvfb_screen0")); }

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    int m_display = 0;
};

QProcessEnvironment environmentWithout(const QStringList& names)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : names) {
        env.remove(name);
    }
    return env;
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

TEST(RealProgram, OpensItsWindowCentredOnAnXServer)
{
    if (!QFile::exists(kXvfb)) {
        GTEST_SKIP() << "Xvfb is missing (scripts/setup.sh installs it)";
    }
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    VirtualScreen screen;
    ASSERT_TRUE(screen.start()) << "Xvfb did not start";

    QProcess program;
    QProcessEnvironment env = environmentWithout({QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("WAYLAND_DISPLAY")});
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForStarted(5000));

    // 390 x 377 pixels, centred on 1024 x 768.
    const QPoint window((1024 - 390) / 2, (768 - 377) / 2);
    struct Spot {
        const char* what;
        QPoint at;
        QRgb colour;
    };
    const Spot spots[] = {
        {"the title bar", window + QPoint(40, 12), qRgb(128, 128, 255)},
        {"the window's grey outline", window + QPoint(1, 200), qRgb(128, 128, 128)},
        {"the black message box", window + QPoint(100, 250), qRgb(0, 0, 0)},
        {"the black window below the fields", window + QPoint(30, 160), qRgb(0, 0, 0)},
        {"the white screen left of the window", window + QPoint(-10, 200), qRgb(255, 255, 255)},
    };
    QImage shot;
    const auto drawn = [&] {
        const std::optional<QImage> image = screen.grab();
        if (!image) {
            return false;
        }
        shot = *image;
        for (const Spot& s : spots) {
            if (shot.pixel(s.at) != s.colour) {
                return false;
            }
        }
        return true;
    };
    const bool sawWindow = QTest::qWaitFor([&] { return drawn() || program.state() != QProcess::Running; }, 20000);

    QDir().mkpath(QStringLiteral(QP_BINARY_DIR "/screenshots"));
    const QString saved = QStringLiteral(QP_BINARY_DIR "/screenshots/quillpost_xvfb.png");
    shot.save(saved);
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended by itself";
    EXPECT_TRUE(sawWindow) << "the window was not drawn; see " << saved.toStdString();
    for (const Spot& s : spots) {
        EXPECT_EQ(QColor(shot.pixel(s.at)), QColor(s.colour)) << s.what;
    }
    stop(program);
}

TEST(RealProgram, WithoutADisplaySaysHowToRunItInsteadOfCrashing)
{
    ASSERT_TRUE(QFile::exists(kProgram)) << "build the quillpost target first";
    QProcess program;
    program.setProcessEnvironment(environmentWithout(
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")}));
    program.start(kProgram, {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("no display")) || said.contains(QStringLiteral("DISPLAY")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Xvfb"))) << said.toStdString();
}

} // namespace
