#include "message/Attachment.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <sys/stat.h>

namespace {

bool isPipe(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

} // namespace

std::optional<Attachment> Attachment::fromFile(const QString& path, Problem* problem)
{
    const auto fail = [problem](Problem why) {
        if (problem != nullptr) {
            *problem = why;
        }
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists()) {
        return fail(Problem::Missing);
    }
    if (!info.isFile()) {
        return fail(isPipe(path) ? Problem::Pipe : Problem::NotAFile);
    }
    // Opened, not just looked at: permission bits say too little (ACLs, root, a file that goes away).
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(Problem::Unreadable);
    }
    // The content first: a name can lie or be missing. Where the first bytes say nothing (no magic
    // of any known type, or no bytes at all), the name's extension decides.
    static const QMimeDatabase database;
    const auto known = [](const QMimeType& type) {
        return type.isValid() && !type.isDefault() && type.name() != u"application/x-zerosize"_qs;
    };
    QMimeType type = database.mimeTypeForData(&file);
    if (!known(type)) {
        type = database.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    }
    const QByteArray name = known(type) ? type.name().toLatin1() : QByteArrayLiteral("application/octet-stream");
    if (problem != nullptr) {
        *problem = Problem::None;
    }
    return Attachment{path, info.fileName(), file.size(), name};
}
