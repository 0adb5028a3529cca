#pragma once
// The busy cursor is shared with the remote folder browser, below the wizard.
#include "reporting/StoppableBusyCursor.h"
