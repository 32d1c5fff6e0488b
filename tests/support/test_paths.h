// Where the checkout and the build folder are, for tests that run the built program or a script of
// the checkout. The folders are compiled into one small file alone, so the other test files are the
// same wherever the checkout lies and a compiler cache serves them for another clone too.
#pragma once

#include <QString>

namespace test_paths {

// The checkout's folder followed by `relative` (which starts with '/'), e.g. source("/README.md").
QString source(const char* relative);
// The build folder followed by `relative`, e.g. build("/quillpost").
QString build(const char* relative);

} // namespace test_paths
