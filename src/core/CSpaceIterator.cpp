/*
 * Steps through the ids by index and fetches each Space when reached; at the end the position is
 * parked at the size, so further calls stay false.
 */
#include "core/CSpaceIterator.h"

#include "core/CSpaceManager.h"

CSpaceIterator::CSpaceIterator(CSpaceManager *manager, const QList<quint32> &spaceIDs)
    : m_Manager(manager)
    , m_SpaceIDs(spaceIDs)
{
}

bool CSpaceIterator::next(QSharedPointer<CSpace> &space, int mode, const char *file, int line)
{
    while (++m_Position < m_SpaceIDs.size()) {
        space = m_Manager->getSpace(m_SpaceIDs.at(m_Position), mode, file, line);
        if (space)
            return true;
    }
    m_Position = m_SpaceIDs.size();
    space.clear();
    return false;
}
