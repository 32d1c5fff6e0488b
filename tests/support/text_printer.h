// Readable failure messages for texts: GoogleTest prints a QString as "text" instead of its bytes.
// In the global namespace, where GoogleTest finds it for QString by argument-dependent lookup.
#pragma once

#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
