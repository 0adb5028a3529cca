// The program's entry point: the framework's main with the driver's app.
#include "startup/DriverApp.h"

wxIMPLEMENT_APP(Driver_App);
