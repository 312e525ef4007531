#include "sync/CDelayedEventManager.h"

#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

CDelayedEventManager::CDelayedEventManager(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

bool CDelayedEventManager::initialize()
{
    CDBTransactionGuard transaction;
    CDBAPI api;
    if (!transaction.begin() || !api.copyAllEventDelayedToEventIn(m_SpaceID) || !api.deleteAllEventDelayed(m_SpaceID)
        || !transaction.commit()) {
        ZQ_ERROR << "Cannot return the delayed events of Space" << m_SpaceID;
        return false;
    }
    return true;
}
