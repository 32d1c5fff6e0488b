#include "platform/real_api.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace win32 {

namespace {
Api* installed = nullptr;
} // namespace

Api& realApi()
{
    static RealApi real;
    return real;
}

Api& api()
{
    return installed != nullptr ? *installed : realApi();
}

void setApi(Api* replacement)
{
    installed = replacement;
}

HINSTANCE appInstance()
{
    // There is one module in the process; any fixed non-zero number names it.
    return 0x400000;
}

std::string appExeName()
{
    const QString path = QCoreApplication::applicationFilePath();
    return QFileInfo(path).completeBaseName().toStdString();
}

} // namespace win32
