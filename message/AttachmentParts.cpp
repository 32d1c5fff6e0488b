#include "message/AttachmentParts.h"

#include "message/MessageHeader.h"

#include <QRandomGenerator>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// RFC 2045 6.8: 76 characters a line, which 57 bytes fill exactly; a read of whole lines keeps
// every line but a file's last one full.
constexpr qint64 kLineBytes = 57;
constexpr qint64 kLineChars = 76;
constexpr qint64 kReadBytes = kLineBytes * 1024;

// A quoted-string's text (RFC 5322 3.2.4): backslash and quote escaped.
QByteArray quoted(const QByteArray& text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

bool isPlain(const QString& name)
{
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7F; });
}

// RFC 2231 4: UTF-8, percent-encoded but for attribute characters, cut into continuations of at
// most 60 characters (never inside a %XX) so that each sits on a line of its own.
QByteArray extendedFilename(const QString& name)
{
    static const QByteArray keep = "!#$&+-.^_`|~";
    const QByteArray utf8 = name.toUtf8();
    QList<QByteArray> pieces{QByteArray("UTF-8''")};
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        QByteArray token;
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || keep.contains(c)) {
            token = QByteArray(1, c);
        } else {
            token = '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
        if (pieces.last().size() + token.size() > 60) {
            pieces.append(QByteArray());
        }
        pieces.last() += token;
    }
    if (pieces.size() == 1) {
        return " filename*=" + pieces.first();
    }
    QByteArray out;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        out += " filename*" + QByteArray::number(i) + "*=" + pieces[i] + (i + 1 < pieces.size() ? ";\r\n" : "");
    }
    return out;
}

// The file at path opened for reading, or null. What was a file when the send was checked may be a
// pipe or a device by now: it is looked at again first, and opened without waiting, since opening a
// pipe would wait for a writer with the window frozen.
std::unique_ptr<QFile> openRegularFile(const QString& path, struct stat* opened)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return nullptr;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    // And again once open: the path may have been swapped in between.
    if (::fstat(fd, opened) != 0 || !S_ISREG(opened->st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace

AttachmentParts::AttachmentParts(AttachmentList files, QByteArray boundary)
    : m_files(std::move(files))
    , m_boundary(std::move(boundary))
{
}

AttachmentParts::~AttachmentParts() = default;

QByteArray AttachmentParts::newBoundary()
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray boundary = "=_";
    QRandomGenerator* random = QRandomGenerator::system();
    while (boundary.size() < kBoundaryLength) {
        boundary += letters[random->bounded(62)];
    }
    return boundary;
}

QByteArray AttachmentParts::contentType(const QByteArray& boundary)
{
    return "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
}

QByteArray AttachmentParts::textPartHeader(const QByteArray& boundary, bool quotedPrintable)
{
    return "--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
        + (quotedPrintable ? "quoted-printable" : "7bit") + "\r\n\r\n";
}

QByteArray AttachmentParts::partHeader(const Attachment& file)
{
    QByteArray header = "Content-Type: " + file.mimeType + ";";
    QByteArray disposition = "Content-Disposition: attachment;";
    if (isPlain(file.name)) {
        header += " name=" + quoted(file.name.toLatin1()) + "\r\n";
        disposition += " filename=" + quoted(file.name.toLatin1()) + "\r\n";
    } else {
        // Readers older than RFC 2231 look at the type's name; encoded words there are what they
        // understand (RFC 2047 does not cover parameters, but they all read it). One word a line.
        header += "\r\n name=\"" + MessageHeader::encodedWords(file.name).toLatin1().replace(' ', "\r\n ") + "\"\r\n";
        disposition += "\r\n" + extendedFilename(file.name) + "\r\n";
    }
    return header + "Content-Transfer-Encoding: base64\r\n" + disposition + "\r\n";
}

qint64 AttachmentParts::base64Length(qint64 size)
{
    const qint64 chars = (size + 2) / 3 * 4;
    const qint64 lines = (chars + kLineChars - 1) / kLineChars;
    return chars + (lines > 1 ? (lines - 1) * 2 : 0);
}

qint64 AttachmentParts::encodedSize() const
{
    // Each part: CR LF "--" boundary CR LF, its header, its base64; then CR LF "--" boundary "--" CR LF.
    qint64 size = 0;
    for (const Attachment& file : m_files) {
        size += 4 + m_boundary.size() + 2 + partHeader(file).size() + base64Length(file.size);
    }
    return size + 4 + m_boundary.size() + 4;
}

qint64 AttachmentParts::bytesTotal() const
{
    qint64 total = 0;
    for (const Attachment& file : m_files) {
        total += file.size;
    }
    return total;
}

bool AttachmentParts::next(QByteArray& out, qsizetype maxBytes)
{
    if (m_done || !m_failedFile.isEmpty()) {
        return m_failedFile.isEmpty();
    }
    const qsizetype limit = out.size() + maxBytes;
    while (out.size() < limit) {
        if (!m_file) {
            if (!openNext(out)) {
                return m_done;
            }
            continue;
        }
        if (!readSome(out, limit - out.size())) {
            return false;
        }
    }
    return true;
}

// The next part's delimiter and header, with its file opened; at the end, the closing delimiter.
bool AttachmentParts::openNext(QByteArray& out)
{
    ++m_index;
    if (m_index >= m_files.size()) {
        // A file rewritten while a later one was read went out whole, but as something other than
        // what is there now: the end marker never follows a file that changed.
        if (!allUnchanged()) {
            return false;
        }
        out += "\r\n--" + m_boundary + "--\r\n";
        m_done = true;
        return false;
    }
    const Attachment& file = m_files.at(m_index);
    struct stat opened = {};
    m_file = openRegularFile(file.path, &opened);
    if (!m_file) {
        return fail();
    }
    m_opened.append(identityOf(opened));
    m_left = file.size;
    m_firstLine = true;
    out += "\r\n--" + m_boundary + "\r\n" + partHeader(file);
    return true;
}

bool AttachmentParts::readSome(QByteArray& out, qsizetype maxBytes)
{
    if (m_left == 0) {
        // The file must end where it ended when the send was checked, and still be the file that
        // was opened, untouched: one that grew, was rewritten in place, or was replaced or removed
        // would arrive as something nobody chose, old bytes and new mixed.
        char extra = 0;
        if (m_file->read(&extra, 1) != 0 || !unchanged(m_index)) {
            return fail();
        }
        m_file.reset();
        return true;
    }
    // Whole lines only, so a read's base64 ends where a line does; about maxBytes of base64.
    const qint64 lines = std::max<qint64>(1, std::min<qint64>(maxBytes / (kLineChars + 2), kReadBytes / kLineBytes));
    const qint64 want = std::min(m_left, lines * kLineBytes);
    QByteArray bytes(want, Qt::Uninitialized);
    qint64 got = 0;
    while (got < want) {
        const qint64 n = m_file->read(bytes.data() + got, want - got);
        if (n <= 0) {
            // Shorter than it was, or unreadable now.
            return fail();
        }
        got += n;
    }
    m_left -= got;
    m_read += got;
    const QByteArray base64 = bytes.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += kLineChars) {
        if (!m_firstLine) {
            out += "\r\n";
        }
        m_firstLine = false;
        out.append(base64.constData() + at, std::min<qsizetype>(kLineChars, base64.size() - at));
    }
    return true;
}

bool AttachmentParts::unchanged(qsizetype index) const
{
    struct stat now = {};
    if (::stat(QFile::encodeName(m_files.at(index).path).constData(), &now) != 0) {
        return false;
    }
    const Identity current = identityOf(now);
    return current == m_opened.at(index) && current.size == m_files.at(index).size;
}

AttachmentParts::Identity AttachmentParts::identityOf(const struct stat& status)
{
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
            {qint64(status.st_mtim.tv_sec), qint64(status.st_mtim.tv_nsec)},
            {qint64(status.st_ctim.tv_sec), qint64(status.st_ctim.tv_nsec)}};
}

bool AttachmentParts::allUnchanged()
{
    for (qsizetype index = 0; index < m_opened.size(); ++index) {
        if (!unchanged(index)) {
            m_index = index;
            return fail();
        }
    }
    return true;
}

bool AttachmentParts::fail()
{
    m_failedFile = m_files.at(m_index).path;
    m_file.reset();
    return false;
}
