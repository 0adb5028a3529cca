#pragma once
// The account a target was recorded on, for the undo and clean-up of what
// was made there: the target's host, user, password, folder and port over
// the process's account record (the target does not carry the protocol).
// A target without a host is the process's account as it is.
#include "state/AccountRecord.h"
#include "state/Target.h"

CAccountRecord AccountOf(const CTarget& target);
