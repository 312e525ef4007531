#pragma once

#include <QtGlobal>

#include "kernel/CKernel.h"

class CHistory;

// Serialises the writers of one history event: holds the history's event
// mutex number (id modulo 20) from construction until unlock() or the end
// of its scope. The mutexes are recursive.
class CHistoryEventLocker : public CKernel
{
public:
    // history null: the process-wide history.
    explicit CHistoryEventLocker(quint32 historyID, CHistory *history = nullptr);
    virtual ~CHistoryEventLocker();
    CHistoryEventLocker(const CHistoryEventLocker &) = delete;
    CHistoryEventLocker &operator=(const CHistoryEventLocker &) = delete;

    void unlock();

private:
    bool m_Locked = false;
    quint32 m_HistoryID;
    CHistory *m_History;
};
