#pragma once
// The installation logs: one file per run, "QuarvelInstallerLog_<time>.txt",
// in the parent of the program's folder.
#include <ctime>
#include <string>

// The log file name for a run started at that time (seconds since 1970).
std::string LogFileName(time_t started);

// Deletes, in folder (ending with "/"), every "QuarvelInstaller*.txt" that
// is not a log of the last day: files without a log number, and logs whose
// number lies more than one day before now. Failures are ignored.
void DeleteOldLogs(const std::string& folder, time_t now);
