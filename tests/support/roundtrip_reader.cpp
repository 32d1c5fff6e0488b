#include "roundtrip_reader.h"


#include "test_paths.h"
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

QJsonArray readBackWithPython(const QList<QByteArray>& wires)
{
    QTemporaryDir dir;
    QJsonArray input;
    for (const QByteArray& wire : wires) {
        input.append(QString::fromLatin1(wire.toBase64()));
    }
    QFile file(dir.filePath(u"cases.json"_qs));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(input).toJson()) < 0) {
        ADD_FAILURE() << "cannot write " << file.fileName().toStdString();
        return {};
    }
    file.close();

    QProcess python;
    python.start(u"/usr/bin/python3"_qs,
                 {test_paths::source("/tests/support/roundtrip_parse.py"), file.fileName()});
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        ADD_FAILURE() << "the parser failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}
