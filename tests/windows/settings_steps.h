// The steps the settings window's tests share: the window opened from the compose window's
// Settings button, and a security option chosen with the pointer as a person chooses it.
#pragma once

#include "driver/window_driver.h"

#include "controls/FlatChoice.h"
#include "windows/formSettings.h"

#include <QPoint>
#include <QTest>

namespace settings_steps {

using namespace driver;

// The security choice's options, in the order the window shows them.
enum Option { Automatic, Tls, StartTls, None };

// Clicks Settings and waits for the window to take the keyboard; nullptr when it did not.
inline formSettings* openSettings(formMain* window)
{
    click(window->cmdSettings);
    if (!waitFor([] { return formSettings::instance().exists() && formSettings::instance()->isActiveWindow(); })) {
        return nullptr;
    }
    return formSettings::instance().get();
}

inline void clickOption(formSettings* settings, Option option)
{
    FlatChoice* choice = settings->chcSecurity;
    const QPoint at = choice->mapTo(settings, choice->optionRect(option).center());
    QTest::mouseMove(settings->windowHandle(), at - QPoint(2, 2));
    QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, at);
}

} // namespace settings_steps
