/*
 * Opens a library with lazy, local symbol binding and discards the handle.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

void LoadLibraryIgnoringErrors(const std::string& path)
{
    dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
}
