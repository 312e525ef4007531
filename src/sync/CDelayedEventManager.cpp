#include "sync/CDelayedEventManager.h"

#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

CDelayedEventManager::CDelayedEventManager(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

bool CDelayedEventManager::initialize()
{
    // Most Spaces have nothing delayed: a read spares them the write lock.
    CDBQuery delayed = CDBQuery::create(QStringLiteral("SELECT 1 FROM tbl_eventdelayed WHERE SpaceID = ? LIMIT 1"));
    delayed.bindValue(0, QVariant(m_SpaceID));
    if (!delayed.execute()) {
        ZQ_ERROR << "Cannot read the delayed events of Space" << m_SpaceID;
        return false;
    }
    if (!delayed.next())
        return true;
    CDBTransactionGuard transaction;
    CDBAPI api;
    if (!transaction.begin() || !api.copyAllEventDelayedToEventIn(m_SpaceID) || !api.deleteAllEventDelayed(m_SpaceID)
        || !transaction.commit()) {
        ZQ_ERROR << "Cannot return the delayed events of Space" << m_SpaceID;
        return false;
    }
    return true;
}
