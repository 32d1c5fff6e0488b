// Pictures for screens of more than one device pixel to the pixel. Beside "name.gif" a picture may
// come as "name@1.5x.gif" and "name@2x.gif", each drawn at that size; a screen takes the smallest
// drawing at least as fine as itself (the finest there is above 2), so it never shows a picture
// blown up from a coarser one. Qt's own "@2x" lookup knows whole ratios only, and a
// QT_SCALE_FACTOR of 1.5 is a common setting.
#pragma once

#include <QPixmap>
#include <QString>

namespace forms {

// The drawing of path for a screen of devicePixelRatio, with its device pixel ratio set so that it
// covers the same logical size as the 1x picture.
QPixmap loadPictureFor(const QString& path, qreal devicePixelRatio);

// A control's picture: the one it was given, and, when it came from a file, the drawing of that
// file for the screen the control is on, loaded again only when the ratio changes (a window moved
// to another screen).
class ScreenPicture
{
public:
    // A picture of no file: drawn as it is at every ratio.
    void set(const QPixmap& picture);
    // The file the picture just set was read from, whose other drawings the screen may want.
    void cameFrom(const QString& path) { m_path = path; }
    const QPixmap& picture() const { return m_picture; }
    const QPixmap& forRatio(qreal devicePixelRatio);

private:
    QPixmap m_picture;
    QString m_path;
    QPixmap m_drawn;
    qreal m_drawnRatio = 0.0;
};

} // namespace forms
