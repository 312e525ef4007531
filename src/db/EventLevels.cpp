/*
 * Keeps per-Space queue counts and a history-ID stamp in one map, with m_Mutex guarding each
 * access. Count changes stamp a Space with the newest known history ID, and isSpaceIdle hands that
 * stamp out once. The database is read only while creating or preparing the counters, never with
 * m_Mutex held.
 */
#include "db/EventLevels.h"

#include <cstdlib>

#include "db/CDBAPI.h"
#include "threading/logging/CLogStream.h"

EventLevels::EventLevels() = default;

EventLevels *EventLevels::instance()
{
    if (hasInstance())
        return CSingleton<EventLevels>::instance();
    // The query runs before the creation mutex is taken: it waits for any
    // transaction of another thread, and that thread may be waiting for the
    // mutex. Two first users both ask; the higher answer stays.
    const qint32 last = readLastHistoryID();
    EventLevels *levels = CSingleton<EventLevels>::instance();
    // Runs for the loser of a creation race too; a lower ID is ignored, so the order does not
    // matter.
    levels->updateLastHistoryID(last);
    return levels;
}

void EventLevels::prepare()
{
    if (!hasInstance()) {
        instance();
        return;
    }
    instance()->updateLastHistoryID(readLastHistoryID());
}

qint32 EventLevels::readLastHistoryID()
{
    CDBAPI api;
    return static_cast<qint32>(api.getMaxHistoryID());
}

EventLevels::~EventLevels() = default;

bool EventLevels::isIndex(int index)
{
    return index >= 0 && index < EL_Count;
}

void EventLevels::setLevel(quint32 spaceID, int index, qint32 count)
{
    if (!isIndex(index)) {
        ZQ_ASSERT(isIndex(index));
        return;
    }
    QMutexLocker locker(&m_Mutex);
    Level &level = m_Levels[spaceID];
    // Writing 0 over 0 keeps the old stamp, while 0 over an unknown -1 counts as a change.
    if (count > 0 || level.m_Count[index] != 0)
        level.m_Stamp = m_LastHistoryID;
    level.m_Count[index] = count;
}

void EventLevels::increaseLevel(quint32 spaceID, int index)
{
    if (!isIndex(index)) {
        ZQ_ASSERT(isIndex(index));
        return;
    }
    QMutexLocker locker(&m_Mutex);
    Level &level = m_Levels[spaceID];
    level.m_Stamp = m_LastHistoryID;
    qint32 &count = level.m_Count[index];
    // An unknown -1 becomes 1, not 0, so the new row is counted.
    count = count <= 0 ? 1 : count + 1;
}

bool EventLevels::isSpaceIdle(quint32 spaceID, qint32 *stamp)
{
    QMutexLocker locker(&m_Mutex);
    auto it = m_Levels.find(spaceID);
    if (it == m_Levels.end())
        return false;
    // Absolute values keep unknown counts from cancelling real ones: -1 and 1 give 2, not idle.
    qint64 sum = 0;
    for (qint32 count : it->m_Count)
        sum += std::abs(static_cast<qint64>(count));
    if (stamp)
        *stamp = it->m_Stamp;
    // Cleared even when the Space is busy or stamp is null; a repeated call hands out 0 until a
    // count changes.
    it->m_Stamp = 0;
    return sum == 0;
}

void EventLevels::removeSpace(quint32 spaceID)
{
    QMutexLocker locker(&m_Mutex);
    m_Levels.remove(spaceID);
}

void EventLevels::updateLastHistoryID(qint32 id)
{
    QMutexLocker locker(&m_Mutex);
    if (id > m_LastHistoryID)
        m_LastHistoryID = id;
}

qint32 EventLevels::getLevel(quint32 spaceID, int index) const
{
    if (!isIndex(index))
        return -1;
    QMutexLocker locker(&m_Mutex);
    auto it = m_Levels.constFind(spaceID);
    return it == m_Levels.constEnd() ? -1 : it->m_Count[index];
}

qint32 EventLevels::getLastHistoryID() const
{
    QMutexLocker locker(&m_Mutex);
    return m_LastHistoryID;
}
