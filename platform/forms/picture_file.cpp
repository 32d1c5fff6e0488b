#include "platform/forms/picture_file.h"

#include <QFileInfo>

namespace forms {

namespace {

QString scaledPath(const QString& path, qreal scale)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString suffix = QStringLiteral("@%1x").arg(scale);
    if (dot <= slash) {
        return path + suffix;
    }
    return path.left(dot) + suffix + path.mid(dot);
}

} // namespace

QPixmap loadPictureFor(const QString& path, qreal devicePixelRatio)
{
    // Ratios a hair above a drawing's own (rounding of a scale factor) still take that drawing.
    constexpr qreal kSlack = 0.01;
    if (devicePixelRatio > 1.0 + kSlack) {
        for (qreal scale : {1.5, 2.0}) {
            if (scale + kSlack < devicePixelRatio && scale != 2.0) {
                continue;
            }
            const QString candidate = scaledPath(path, scale);
            if (!QFileInfo::exists(candidate)) {
                continue;
            }
            QPixmap picture(candidate);
            if (!picture.isNull()) {
                picture.setDevicePixelRatio(scale);
                return picture;
            }
        }
    }
    return QPixmap(path);
}

void ScreenPicture::set(const QPixmap& picture)
{
    m_path.clear();
    m_drawn = QPixmap();
    m_drawnRatio = 0.0;
    m_picture = picture;
}

const QPixmap& ScreenPicture::forRatio(qreal devicePixelRatio)
{
    if (m_path.isEmpty()) {
        return m_picture;
    }
    if (devicePixelRatio != m_drawnRatio) {
        m_drawn = loadPictureFor(m_path, devicePixelRatio);
        m_drawnRatio = devicePixelRatio;
    }
    return m_drawn;
}

} // namespace forms
