/*
 * Copies the process's account record, then, only for a target with a host, overwrites its five
 * connection fields; every other field stays the process's.
 */
#include "state/TargetAccount.h"

CAccountRecord AccountOf(const CTarget& target)
{
    CAccountRecord account = GetAccountRecord();
    if (target.GetHost().empty())
        return account;
    account.host = target.GetHost();
    account.userName = target.GetUserName();
    account.password = target.GetPassword();
    account.remoteFolder = target.GetRemoteFolder();
    account.port = target.GetPort();
    return account;
}
