#pragma once
// Locales the tests switch to without the machine having them installed.
#include <string>

namespace tessaly_test
{

// Compiles the locale (e.g. "de_AT") into a private folder once per process
// and answers that folder for LOCPATH, so that the system language can be set
// through the environment on machines without that locale. Empty when the
// locale tools are missing.
std::string TestLocalePath(const std::string& locale);

} // namespace tessaly_test
