// A windowed box with a colour, an optional picture and a border; it can contain labels and other
// objects, positioned relative to it.
#pragma once

#include "platform/forms/control.h"
#include "platform/win32.h"

#include "platform/forms/picture_file.h"

#include <QPixmap>

namespace forms {

class PictureBox : public Control
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget* parent);

    win32::HWND hWnd();
    // The device context of the surface (for GetDeviceCaps).
    win32::HDC hDC();

    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    std::uint32_t ForeColor() const { return m_foreColor; }
    void setForeColor(std::uint32_t colour);
    // 0 none, 1 a single line.
    int BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int style);
    QPixmap Picture() const { return m_picture.picture(); }
    void setPicture(const QPixmap& picture);
    // Keeps the 1x picture's size and draws the drawing made for the screen's device pixel ratio
    // where the path has one (see picture_file.h).
    void setPicture(const QString& path);
    // With AutoSize on, the box takes its picture's size (plus its border).
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fitToPicture();
    const QPixmap& pictureForScreen();

    std::uint32_t m_backColor = kSysButtonFace;
    std::uint32_t m_foreColor = kSysButtonText;
    int m_borderStyle = 1;
    ScreenPicture m_picture;
    bool m_autoSize = false;
};

} // namespace forms
