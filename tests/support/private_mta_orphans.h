// A test program that was killed (a crash, CTest's time-out) cannot stop its private mail server,
// and Postfix's master runs on by itself, holding ports that the next run needs. So each server's
// folder names the test process that owns it, and a new server first stops every server whose
// owner has gone.
#pragma once

#include <QString>

namespace privateMtaOrphans {

inline constexpr const char* kFolderPattern = "qp-mta-*";

// Names this test process as the owner of the server in `folder`.
bool claim(const QString& folder);

// Stops the daemons of every private server under `tempPath` whose owner has gone, and removes its
// folder. Servers of running test programs are left alone.
void stopAll(const QString& tempPath);

} // namespace privateMtaOrphans
