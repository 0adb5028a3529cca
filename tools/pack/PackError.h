#pragma once
// The packager stops at the first problem: every failure is a CPackError whose
// text names the file, folder or manifest key at fault. main() prints it.
#include <stdexcept>
#include <string>

class CPackError : public std::runtime_error
{
  public:
    explicit CPackError(const std::string& message) : std::runtime_error(message) {}
};
