#include "before_application.h"

#include <cstdlib>

namespace before_application {

namespace {

struct Registered
{
    SetUp setUp;
    const char* file;
};

std::vector<Registered>& registered()
{
    // Built on first use, so registrations from other files' static initialisers find it.
    static std::vector<Registered> setUps;
    return setUps;
}

} // namespace

bool sameFile(std::string_view path, std::string_view fileName)
{
    const auto slash = path.find_last_of('/');
    return (slash == std::string_view::npos ? path : path.substr(slash + 1)) == fileName;
}

bool fileRuns(std::source_location where)
{
    const char* const named = std::getenv("QP_TEST_FILE");
    return named == nullptr || *named == '\0' || sameFile(where.file_name(), named);
}

bool add(SetUp setUp, std::source_location where)
{
    registered().push_back({setUp, where.file_name()});
    return true;
}

std::vector<std::unique_ptr<Resource>> runAll(std::string_view onlyFile)
{
    std::vector<std::unique_ptr<Resource>> resources;
    for (const Registered& entry : registered()) {
        if (!onlyFile.empty() && !sameFile(entry.file, onlyFile)) {
            continue;
        }
        if (auto resource = entry.setUp()) {
            resources.push_back(std::move(resource));
        }
    }
    return resources;
}

} // namespace before_application
