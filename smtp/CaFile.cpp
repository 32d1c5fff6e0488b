#include "smtp/CaFile.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file of CAs is some hundreds of kilobytes at most; a larger one is a mistake that would hold the
// window while it is parsed.
constexpr qint64 kMaxCaFileBytes = 4 * 1024 * 1024;

// How many certificates and CRLs the PEM text holds, as OpenSSL's reader finds them.
int countPemItems(const QByteArray& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio) {
        return 0;
    }
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    int found = 0;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        const X509_INFO* info = sk_X509_INFO_value(infos, i);
        found += (info->x509 ? 1 : 0) + (info->crl ? 1 : 0);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    // The reader ends at the first text that is no PEM block; that is nobody's error.
    ERR_clear_error();
    return found;
}

} // namespace

namespace CaFile {

QByteArray read(const QString& path, QString* reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return QByteArray();
    }
    QByteArray bytes;
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        *reason = qt_error_string(errno);
    } else if (!S_ISREG(status.st_mode)) {
        *reason = QStringLiteral("the CA file is not a regular file");
    } else if (status.st_size > kMaxCaFileBytes) {
        *reason = QStringLiteral("the CA file is larger than 4 MB, far more than any list of CAs");
    } else {
        bytes.resize(qsizetype(status.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                break;
            }
            done += count;
        }
        if (done == 0 && bytes.size() > 0) {
            *reason = qt_error_string(errno);
        }
        bytes.truncate(done); // a file that shrank meanwhile gives what it still had
    }
    ::close(fd);
    return bytes;
}

QString problem(const QString& path)
{
    QString reason;
    const QByteArray pem = read(path, &reason);
    if (reason.isEmpty() && countPemItems(pem) == 0) {
        reason = kNothingFound;
    }
    return reason;
}

} // namespace CaFile
