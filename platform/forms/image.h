// A windowless picture drawn on its container, below every windowed control.
#pragma once

#include "platform/forms/control.h"

#include "platform/forms/picture_file.h"

#include <QPixmap>

namespace forms {

class Image : public Control
{
    Q_OBJECT

public:
    explicit Image(QWidget* parent);

    QPixmap Picture() const { return m_picture.picture(); }
    // Without Stretch the image takes the picture's natural size, 15 twips to the pixel.
    void setPicture(const QPixmap& picture);
    // A file or resource path (":/..."). The image keeps the 1x picture's size and draws the
    // drawing made for its screen's device pixel ratio where the path has one (see picture_file.h).
    void setPicture(const QString& path);
    bool Stretch() const { return m_stretch; }
    void setStretch(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPixmap& pictureForScreen();

    ScreenPicture m_picture;
    bool m_stretch = false;
};

} // namespace forms
