/*
 * Forwards to both record classes, so callers need one call.
 */
#include "db/DBMetaTypes.h"

#include "db/CDBFile.h"
#include "db/CDBVersion.h"

void registerDBMetaTypes()
{
    CDBFile::registerMetaTypes();
    CDBVersion::registerMetaTypes();
}
