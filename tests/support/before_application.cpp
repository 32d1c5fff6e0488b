#include "before_application.h"

namespace before_application {

namespace {

std::vector<SetUp>& registered()
{
    // Built on first use, so registrations from other files' static initialisers find it.
    static std::vector<SetUp> setUps;
    return setUps;
}

} // namespace

bool add(SetUp setUp)
{
    registered().push_back(setUp);
    return true;
}

std::vector<std::unique_ptr<Resource>> runAll()
{
    std::vector<std::unique_ptr<Resource>> resources;
    for (const SetUp setUp : registered()) {
        if (auto resource = setUp()) {
            resources.push_back(std::move(resource));
        }
    }
    return resources;
}

} // namespace before_application
