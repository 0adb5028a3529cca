/*
 * Hands out the process's one account record, built on first use.
 */
#include "state/AccountRecord.h"

CAccountRecord& GetAccountRecord()
{
    static CAccountRecord record;
    return record;
}
