// Placeholder until the error dialog lands.
#include "wizard/MyWizard.h"

bool MyWizard::ShowErrorDialog(const wxString&, bool, bool, int)
{
    return true;
}
