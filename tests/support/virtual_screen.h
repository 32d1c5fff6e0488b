// A virtual X server of a test's own for the built program, whose screen the test reads from the
// frame buffer file Xvfb keeps (-fbdir): the program is looked at from outside, as a person sees it.
#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// The screen's contents from an XWD file as Xvfb writes it; nullopt when it cannot be read.
std::optional<QImage> readFrameBuffer(const QString& path);

// Xvfb on the first free display from `first` to `last`, 1024 x 768, white behind all windows,
// stopped when the object goes.
class VirtualScreen
{
public:
    VirtualScreen(int first, int last)
        : m_first(first)
        , m_last(last)
    {
    }
    ~VirtualScreen();

    bool start();
    QString display() const { return QStringLiteral(":%1").arg(m_display); }
    std::optional<QImage> grab() const;

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    int m_first = 0;
    int m_last = 0;
    int m_display = 0;
};
