// Set-ups a test program needs before the application object exists, such as a display of its own
// for Qt to open. main() runs them first, and what they return lives until the application object
// is gone (a display server must outlast Qt's connection to it).
#pragma once

#include <memory>
#include <vector>

namespace before_application {

class Resource
{
public:
    virtual ~Resource() = default;
};

using SetUp = std::unique_ptr<Resource> (*)();

// Registers a set-up; returns true so a test file can run it from a static initialiser.
bool add(SetUp setUp);
// Runs every registered set-up, in order of registration.
std::vector<std::unique_ptr<Resource>> runAll();

} // namespace before_application
