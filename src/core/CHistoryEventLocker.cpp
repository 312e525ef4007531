/*
 * Takes the event mutex on construction and releases it once, as the flag makes the destructor's
 * unlock() do nothing after an earlier call.
 */
#include "core/CHistoryEventLocker.h"

#include "core/CHistory.h"

CHistoryEventLocker::CHistoryEventLocker(quint32 historyID, CHistory *history)
    : m_HistoryID(historyID)
    , m_History(history ? history : sHistory())
{
    m_History->eventMutex(m_HistoryID).lock();
    m_Locked = true;
}

CHistoryEventLocker::~CHistoryEventLocker()
{
    unlock();
}

void CHistoryEventLocker::unlock()
{
    if (!m_Locked)
        return;
    m_Locked = false;
    m_History->eventMutex(m_HistoryID).unlock();
}
