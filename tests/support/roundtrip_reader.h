// An independent reader for the message encoder's tests: Python's email package
// (tests/support/roundtrip_parse.py) reads each message's DATA bytes back, in one process for all.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>

// What the reader made of each message, in order; an empty array once it has reported a failure.
QJsonArray readBackWithPython(const QList<QByteArray>& wires);
