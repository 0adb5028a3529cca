#pragma once
// URL escaping of path pieces and components, with the transfer library's
// rules. One implementation serves every layer; it sits in the platform
// library so that the installation state below the core can use it too.
#include "platform/UrlEscaping.h"
