// Set-ups a test program needs before the application object exists, such as a display of its own
// for Qt to open. main() runs them first, and what they return lives until the application object
// is gone (a display server must outlast Qt's connection to it).
//
// The test files of one folder share a program, and CTest runs it once per file with QP_TEST_FILE
// naming that file: only the set-ups registered by that file run, so one file's display or session
// bus never comes up in another file's run.
#pragma once

#include <memory>
#include <source_location>
#include <string_view>
#include <vector>

namespace before_application {

class Resource
{
public:
    virtual ~Resource() = default;
};

using SetUp = std::unique_ptr<Resource> (*)();

// Registers a set-up for the file that calls it; returns true so a test file can run it from a
// static initialiser.
bool add(SetUp setUp, std::source_location where = std::source_location::current());
// Runs the set-ups registered by the file named `onlyFile` (its name without folders), or every
// set-up when it is empty, in order of registration.
std::vector<std::unique_ptr<Resource>> runAll(std::string_view onlyFile = {});

// Whether `path` names the file `fileName` (a name without folders).
bool sameFile(std::string_view path, std::string_view fileName);
// Whether this run is for the cases of the calling file: QP_TEST_FILE names it, or names no file.
// Set-ups of a whole run (a GoogleTest environment) start only when it is.
bool fileRuns(std::source_location where = std::source_location::current());

} // namespace before_application
