/*
 * Turns a version filter kind into an SQL list by handing a pair of flag masks to the inherited
 * two-argument getSqlList.
 */
#include "db/CDBVersionFlag.h"

#include <QMetaEnum>

#include "threading/logging/CLogStream.h"

bool CDBVersionFlag::isValid(quint32) const
{
    return true;
}

QString CDBVersionFlag::getSqlList(int kind) const
{
    switch (kind) {
    case 0: return getSqlList(0, 0);
    case 1: return getSqlList(0, Deleted);
    case 2: return getSqlList(Deleted, 0);
    case 3: return getSqlList(Archived, 0);
    case 4: return getSqlList(0, Archived);
    case 5: return getSqlList(Conflicted, 0);
    case 6: return getSqlList(Conflicted, Deleted);
    case 7: return getSqlList(VersionOfflineAvailable, 0);
    default:
        ZQ_ASSERT(false);
        return QString();
    }
}

quint32 CDBVersionFlag::allFlags() const
{
    // Built once from the enum's meta-object, so a value added to Flag enters the mask without a
    // change here.
    static const quint32 mask = orOfValues(QMetaEnum::fromType<Flag>());
    return mask;
}
