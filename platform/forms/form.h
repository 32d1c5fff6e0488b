// A top-level window without a system frame. Its Load runs once, before it is first shown; Unload
// raises Form_Unload with a cancel argument and then destroys the window and its controls (the
// object is deleted later, so the handler that unloaded it can finish). A form that is not loaded
// is loaded by Show() or by setting it visible.
#pragma once

#include "platform/forms/control.h"
#include "platform/win32.h"

#include <QIcon>

#include <cstdint>

namespace forms {

class Form : public Control
{
    Q_OBJECT

public:
    enum StartUpPositionConstants { Manual = 0, CenterOwner = 1, CenterScreen = 2, WindowsDefault = 3 };

    Form();

    win32::HWND hWnd();
    // The device context of the surface (for GetDeviceCaps).
    win32::HDC hDC();

    // The window title (the taskbar's name for it; the frameless window shows no title itself).
    QString Caption() const;
    void setCaption(const QString& caption);
    std::uint32_t BackColor() const { return m_backColor; }
    void setBackColor(std::uint32_t colour);
    // Without a taskbar button the window is a tool window. Set it before the window is shown.
    bool ShowInTaskbar() const { return m_showInTaskbar; }
    void setShowInTaskbar(bool on);
    QIcon Icon() const;
    void setIcon(const QIcon& icon);
    // Where Load puts the window: CenterScreen (the default here) centres it on the primary screen.
    int StartUpPosition() const { return m_startUpPosition; }
    void setStartUpPosition(int position);

    // Loads the form (runs Form_Load once) without showing it.
    void Load();
    void Show();
    void Hide();
    // Form_Unload first; unless it cancels, the window is hidden, its controls destroyed and the
    // form deleted later.
    void Unload();

    bool isLoaded() const { return m_loaded; }
    // True once the form has been unloaded (it then waits for deletion and is never shown again).
    bool isUnloaded() const { return m_unloaded; }

    // Showing a form that is not loaded loads it first.
    void setVisible(bool visible) override;

    // Ending the program: destroys the window without Unload events.
    void destroyForEnd();

signals:
    void Loaded();
    void Unloaded();

protected:
    virtual void Form_Load() {}
    virtual void Form_Unload(std::int16_t& Cancel) { Q_UNUSED(Cancel); }

    // A close request from the window system unloads the form like Unload().
    void closeEvent(QCloseEvent* event) override;

private:
    void placeAtStart();
    void destroyWindow();

    std::uint32_t m_backColor = kSysButtonFace;
    bool m_showInTaskbar = true;
    int m_startUpPosition = CenterScreen;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_unloaded = false;
};

} // namespace forms
