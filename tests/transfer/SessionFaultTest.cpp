// Faults real servers do not produce on demand, from a private instance of
// the scriptable FTP server: refusals, full disks, retries and connection
// limits, decided from the server's reply code.
#include "TransferTestSupport.h"
