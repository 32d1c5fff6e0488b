#include "private_mta_orphans.h"

#include "process_group.h"
#include "run_tool.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kStopTimeoutMs = 5000;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A process is told apart from a later one with the same number by its start time (field 22 of
// /proc/PID/stat, counted from the last ')' because the name may hold anything).
QByteArray identity(qint64 pid)
{
    const QByteArray stat = readFile(u"/proc/%1/stat"_qs.arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? QByteArray::number(pid) + ' ' + fields.at(19) : QByteArray();
}

bool ownerAlive(const QString& folder)
{
    const QByteArray owner = readFile(folder + u"/owner"_qs).trimmed();
    return owner.isEmpty() || identity(owner.split(' ').value(0).toLongLong()) == owner;
}

// The daemon in the pid file, when it still runs and is this server's: its command line or
// environment names the server's folder. Never a process that merely got the same number.
qint64 daemonOf(const QString& pidFile, const QString& procFile, const QString& folder)
{
    const qint64 pid = readFile(pidFile).trimmed().toLongLong();
    const QByteArray seen = readFile(u"/proc/%1/"_qs.arg(pid) + procFile);
    return pid > 1 && seen.contains(QFile::encodeName(folder + u'/')) ? pid : 0;
}

void stopServer(const QString& folder)
{
    const qint64 master = daemonOf(folder + u"/queue/pid/master.pid"_qs, u"environ"_qs, folder);
    if (master != 0) {
        runTool(u"/usr/sbin/postfix"_qs, {u"-c"_qs, folder + u"/postfix"_qs, u"stop"_qs});
        processGroup::endWithin(master, kStopTimeoutMs);
    }
    const qint64 dovecot = daemonOf(folder + u"/dovecot/run/master.pid"_qs, u"cmdline"_qs, folder);
    if (dovecot != 0) {
        ::kill(pid_t(dovecot), SIGTERM);
        processGroup::endWithin(dovecot, kStopTimeoutMs);
    }
}

} // namespace

namespace privateMtaOrphans {

bool claim(const QString& folder)
{
    QFile file(folder + u"/owner"_qs);
    return file.open(QIODevice::WriteOnly) && file.write(identity(::getpid()) + '\n') > 0;
}

void stopAll(const QString& tempPath)
{
    const QDir temp(tempPath);
    const QStringList folders = temp.entryList({QString::fromLatin1(kFolderPattern)}, QDir::Dirs);
    for (const QString& name : folders) {
        const QString folder = temp.filePath(name);
        if (!ownerAlive(folder)) {
            stopServer(folder);
            QDir(folder).removeRecursively();
        }
    }
}

} // namespace privateMtaOrphans
