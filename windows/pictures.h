// The pictures the windows show, bundled from assets/ (drawn by assets/make_pictures.py).
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

namespace pictures {

// 32 x 32 pixels in 16 colours; the about window shows it.
inline QString iconPath()
{
    return QStringLiteral(":/windows/icon/quillpost.png");
}

// The windows' icon: every size of the icon theme's set, so task bars, window switchers and
// high-density screens each take a drawing made for their size instead of scaling one.
inline QIcon icon()
{
    QIcon set;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        set.addFile(QStringLiteral(":/windows/icon/hicolor/%1x%1/apps/org.quillpost.Quillpost.png").arg(size),
                    QSize(size, size));
    }
    return set;
}

// 220 x 135 pixels; the about window's picture.
inline QString aboutPicturePath()
{
    return QStringLiteral(":/windows/about/about.gif");
}

} // namespace pictures
