// Program-wide services of the forms toolkit.
#pragma once

#include "platform/win32.h"

#include <QString>

namespace forms {

class App
{
public:
    // Ends the program: closes every window (without their Unload events) and leaves every running
    // event loop. It never calls exit(): the caller's code goes on and returns to the loop, which
    // then ends.
    static void End();
    // Whether End() has been called since the last reset().
    static bool isEnding();
    // Lets a test go on after End(): clears the ending state so that event loops run again. Call
    // it outside any event loop.
    static void reset();

    static win32::HINSTANCE hInstance();
    static QString EXEName();
};

} // namespace forms
