#pragma once
// The summary the review page shows before the installation starts: type,
// account (the password as one "*" per character), destination, and what
// the tests found out about the web server and its PHP.
#include <wx/string.h>

class CInstaller;

wxString BuildReviewSummary(const CInstaller& installer);
