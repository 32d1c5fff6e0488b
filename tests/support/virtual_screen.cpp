/*
 * Runs Xvfb on a free display with its frame buffer kept in a temporary folder, and decodes that
 * buffer into a QImage. start must succeed before grab, which reads the file Xvfb writes there.
 * The destructor terminates the server and kills it if it lingers past five seconds.
 */
#include "virtual_screen.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

const QString kXvfb = QStringLiteral("/usr/bin/Xvfb");

} // namespace

// A header of 32-bit big-endian fields, a colour table, then the pixels.
std::optional<QImage> readFrameBuffer(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    // Under 100 bytes cannot hold the fields read below, the last of which, field 19, ends at byte
    // 80.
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
    // The colour table has 12 bytes per entry: a 100-byte header with 256 colours puts the first
    // pixel at 100 + 3072 = 3172.
    const qsizetype pixels = qsizetype(headerSize) + qsizetype(colours) * 12;
    // Only 32-bit pixels are decoded, and every row must fit in the file.
    if (bitsPerPixel != 32 || data.size() < pixels + qsizetype(bytesPerLine) * height) {
        return std::nullopt;
    }
    const auto channel = [](quint32 value, quint32 mask) {
        // Moves the masked bits down to bit 0: mask 0x00FF0000 on value 0x00123456 gives 0x12.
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

bool VirtualScreen::start()
{
    for (int n = m_first; n <= m_last; ++n) {
        // A lock file or socket means another server holds the display.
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
        // The wait ends early if Xvfb exits, so success also needs it still running.
        if (m_server.waitForStarted(5000)
            && QTest::qWaitFor([&] { return QFile::exists(socket) || m_server.state() != QProcess::Running; },
                               10000)
            && m_server.state() == QProcess::Running) {
            return true;
        }
        // The failed server is reaped before the next display is tried.
        m_server.kill();
        m_server.waitForFinished(5000);
    }
    return false;
}

VirtualScreen::~VirtualScreen()
{
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

std::optional<QImage> VirtualScreen::grab() const
{
    return readFrameBuffer(m_folder.path() + QStringLiteral("/Xvfb_screen0"));
}
