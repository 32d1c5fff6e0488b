// A CA file of one's own, read the one way every user of it reads it: from one descriptor opened
// without waiting (a FIFO has no writer to wait for), and only when it is a regular file of a sane
// size, so the window's thread is never held by the file. The send's TLS, the settings window's Save
// and the sign-in's token requests all read it here, so they take and refuse the same files with
// the same words.
#pragma once

#include <QByteArray>
#include <QString>

namespace CaFile {

// The reason given for a file that holds no certificate or CRL.
inline const QString kNothingFound = QStringLiteral("no certificate or crl found");

// The file's bytes; empty with `reason` set when it is not to be read.
QByteArray read(const QString& path, QString* reason);
// Why a send would refuse the file, in its words; empty when it would take it.
QString problem(const QString& path);

} // namespace CaFile
