// What a chosen protection means on a given port, with or without a login: Automatic resolved to
// Tls, StartTls or None; every other choice stands as chosen. The client, the request's check and
// the settings window's line all ask here, so they never disagree.
#pragma once

#include "smtp/ConnectionSecurity.h"

#include <QtGlobal>

ConnectionSecurity effectiveSecurity(ConnectionSecurity chosen, quint16 port, bool hasLogin);
