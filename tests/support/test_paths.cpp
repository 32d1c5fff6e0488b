/*
 * Prefixes a path with the checkout or build folder fixed in at compile time.
 */
#include "test_paths.h"

namespace test_paths {

QString source(const char* relative)
{
    return QStringLiteral(QP_SOURCE_DIR) + QString::fromUtf8(relative);
}

QString build(const char* relative)
{
    return QStringLiteral(QP_BINARY_DIR) + QString::fromUtf8(relative);
}

} // namespace test_paths
