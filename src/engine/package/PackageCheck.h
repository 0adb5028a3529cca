#pragma once
// The package's archive checked whole, by its own checksums, before the
// upload or the local copy writes anything: a damaged package must leave the
// target as it was.
#include <string>

class CTaskContext;

// The code of the error report of a damaged package: trying again cannot
// help, and what the installation created is removed.
const int kDamagedPackageCode = 40;

// True when the payload is sound (or there is none): the whole archive is
// read. Otherwise logs the reason and reports, as the given step, that the
// package is damaged.
bool CheckPackagePayload(CTaskContext& context, int step);

// The same for what a walk that checks the data as it reads does not see:
// the ZIP directory (names, count). Reads headers only.
bool CheckPackageHeaders(CTaskContext& context, int step);

// Logs and reports a damaged package; reason in English.
void ReportDamagedPackage(CTaskContext& context, int step, const std::string& reason);
