// A daemon and every process it forks share one process group: the group is how a fixture knows
// that a server it stopped has really gone, helpers included.
#pragma once

#include <QtGlobal>

namespace processGroup {

// Some process of the group is still running (a zombie waiting for its parent counts as gone).
bool isAlive(qint64 group);

// Asks every process of the group to end (SIGTERM); never the test's own group.
void terminate(qint64 group);
// Waits for the whole group to end; when the time runs out, kills what is left and waits once more.
// False when something survived even that.
bool endWithin(qint64 group, int timeoutMs);

} // namespace processGroup
