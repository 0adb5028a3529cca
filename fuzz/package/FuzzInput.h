#pragma once
// The readers work on files, so each input is written to one scratch file
// per process (in /dev/shm when there is one) before it is read.
#include <cstddef>
#include <cstdint>
#include <string>

// The scratch file holding the input; empty when it cannot be written.
std::string WriteFuzzInput(const uint8_t* data, size_t size);
// A second scratch path for output (the inflated descriptor).
std::string FuzzOutputPath();
