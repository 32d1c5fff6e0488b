// A virtual X server of a test program's own, started before the application object exists so the
// program's windows open on it through Qt's X platform, and a window manager on it for programs
// whose cases need one. Everything started here is stopped when the program ends.
//
// A display test registers it from a static initialiser:
//   const bool onOwnDisplay = DisplayServer::startBeforeApplication<71>();
// or, when its cases need a window manager,
//   const bool onOwnDisplay = DisplayServer::startBeforeApplication<76, DisplayServer::WithWindowManager>();
// and its cases start with ASSERT_TRUE(DisplayServer::ready()) << DisplayServer::failure();
#pragma once

#include "before_application.h"

#include <QString>

#include <sys/types.h>

class DisplayServer : public before_application::Resource
{
public:
    enum Manager { Bare, WithWindowManager };

    ~DisplayServer() override;

    // Starts Xvfb on the first free display from `preferred` up to :79 (then on from :71), or from a
    // `preferred` above :79 among its next five only, and points
    // this process at it (QT_QPA_PLATFORM=xcb, DISPLAY). With a window manager, openbox is started
    // too and waited for until it manages the screen. Without a server the process stays
    // offscreen, so the application still starts and the cases can say what went wrong.
    template<int preferred, Manager manager = Bare>
    static bool startBeforeApplication(std::source_location where = std::source_location::current())
    {
        return before_application::add(
            []() -> std::unique_ptr<before_application::Resource> { return start(preferred, manager); }, where);
    }

    static bool ready();
    static QString failure();

private:
    static std::unique_ptr<DisplayServer> start(int preferred, Manager manager);
    bool startServer(int number);
    bool startWindowManager();

    pid_t m_server = 0;
    pid_t m_windowManager = 0;
    int m_number = 0;
    QString m_failure;
    QString m_scratch; // a home for openbox's files, removed at the end
};
