#pragma once

#include <QList>
#include <QSharedPointer>

class CSpace;
class CSpaceManager;

// Walks a snapshot of Space ids, taking each Space through the registry
// when it is reached. A Space removed after the snapshot is skipped; one
// added after it is not visited.
class CSpaceIterator
{
public:
    CSpaceIterator(CSpaceManager *manager, const QList<quint32> &spaceIDs);
    virtual ~CSpaceIterator() = default;

    // Advances to the next Space that still exists and hands it out locked
    // in the mode; false at the end. A caller that asked for modes 1 to 3
    // unlocks the Space before it calls next again.
    bool next(QSharedPointer<CSpace> &space, int mode, const char *file, int line);

    QList<quint32> getSpaceIDs() const { return m_SpaceIDs; }

private:
    CSpaceManager *m_Manager;
    int m_Position = -1;
    QList<quint32> m_SpaceIDs;
};
