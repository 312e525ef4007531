#pragma once

#include <QMap>
#include <QMutex>

#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

// Process-wide counters of the pending rows of each Space in the queue
// tables. The per-Space selects of the statement layer set a count, the
// inserts raise it; the end-of-log handlers ask whether a Space is idle.
// Counts are advisory: they move outside the database transactions.
class EventLevels : public CSingleton<EventLevels>, public CKernel
{
public:
    // Counter indexes, one per queue table.
    enum Index {
        EL_EventIn = 0,
        EL_EventOut = 1,
        EL_EventFs = 2,
        EL_EventFsDelayed = 3,
        EL_EventPurgeUnpurge = 4,
        EL_TransferIn = 5,
        EL_TransferOut = 6,
        EL_Count = 7
    };

    struct Level
    {
        // m_LastHistoryID at the last change of a count; 0 once handed out.
        qint32 m_Stamp = 0;
        // -1: unknown.
        qint32 m_Count[EL_Count] = { -1, -1, -1, -1, -1, -1, -1 };
    };

    EventLevels();
    ~EventLevels() override;

    // The counters, created on first use with the newest history ID.
    static EventLevels *instance();
    // Creates the counters (or refreshes their history ID) from the calling
    // thread, so that no task thread's first use has to read the database.
    static void prepare();

    void setLevel(quint32 spaceID, int index, qint32 count);
    void increaseLevel(quint32 spaceID, int index);
    // True when every count of the Space is 0. Hands out the Space's stamp
    // (and resets it); a Space without record gives false and leaves stamp.
    bool isSpaceIdle(quint32 spaceID, qint32 *stamp);
    void removeSpace(quint32 spaceID);
    void updateLastHistoryID(qint32 id);

    // For tests and diagnostics: the count of one queue, -1 when unknown or
    // the Space has no record.
    qint32 getLevel(quint32 spaceID, int index) const;
    qint32 getLastHistoryID() const;

private:
    static bool isIndex(int index);
    static qint32 readLastHistoryID();

    mutable QMutex m_Mutex;
    QMap<quint32, Level> m_Levels;
    qint32 m_LastHistoryID = 0;
};
