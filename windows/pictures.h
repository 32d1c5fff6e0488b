// The pictures the windows show, bundled from assets/ (drawn by assets/make_pictures.py).
#pragma once

#include <QIcon>
#include <QString>

namespace pictures {

// 32 x 32 pixels in 16 colours; the icon of both windows.
inline QString iconPath()
{
    return QStringLiteral(":/windows/icon/quillpost.png");
}

inline QIcon icon()
{
    return QIcon(iconPath());
}

// 220 x 135 pixels; the about window's picture.
inline QString aboutPicturePath()
{
    return QStringLiteral(":/windows/about/about.gif");
}

} // namespace pictures
