#include "process_group.h"

#include "session_recorder.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <unistd.h>

namespace {

// The state and process group of /proc/PID/stat, which reads "PID (NAME) STATE PPID PGRP ...";
// NAME may hold spaces and parentheses, so the fields are counted from the last ')'.
bool runsInGroup(const QString& pid, qint64 group)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return false; // ended meanwhile
    }
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 3 || fields.at(2).toLongLong() != group) {
        return false;
    }
    return fields.at(0) != "Z" && fields.at(0) != "X";
}

} // namespace

namespace processGroup {

bool isAlive(qint64 group)
{
    if (group <= 1) {
        return false;
    }
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        entry.toLongLong(&isPid);
        if (isPid && runsInGroup(entry, group)) {
            return true;
        }
    }
    return false;
}

void terminate(qint64 group)
{
    if (group > 1 && group != ::getpgrp()) {
        ::kill(pid_t(-group), SIGTERM);
    }
}

bool endWithin(qint64 group, int timeoutMs)
{
    if (group <= 1 || group == ::getpgrp()) {
        return false; // never the test's own group: the kill below would end the test itself
    }
    if (SessionRecorder::waitFor([group] { return !isAlive(group); }, timeoutMs)) {
        return true;
    }
    ::kill(pid_t(-group), SIGKILL);
    return SessionRecorder::waitFor([group] { return !isAlive(group); }, 5000);
}

} // namespace processGroup
