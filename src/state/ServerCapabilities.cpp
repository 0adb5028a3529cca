/*
 * Keeps one process-wide default-permissions record, made at the first call.
 */
#include "state/ServerCapabilities.h"

CServerDefaultPermissions& GetServerDefaultPermissions()
{
    static CServerDefaultPermissions permissions;
    return permissions;
}
