// Puts the fields a command line or a mailto: link named into the compose window. The one place that
// knows which fields the window has: when it grows one, this function learns to fill it.
#pragma once

#include "commandline/ComposeFields.h"

#include <QStringList>

class formMain;

// Fills what the window can show and returns, for each part it has no field for, a line saying what
// was left out (the caller tells the person, so nothing named is dropped silently). Every part has a
// field today, so the list is empty; it stays for the next part a link may name.
QStringList fillComposeWindow(formMain& window, const ComposeFields& fields);
