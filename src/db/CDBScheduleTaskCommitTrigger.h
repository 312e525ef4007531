#pragma once

#include <QtGlobal>

#include "db/CDBCommitTrigger.h"
#include "kernel/CKernel.h"

// Starts one task of a Space, named by its task-type bit, after the outermost
// commit: at once (mode 1) or after a delay (mode 0).
class CDBScheduleTaskCommitTrigger : public CDBCommitTrigger, public CKernel
{
public:
    enum Mode { M_Invalid = -1, M_Delayed = 0, M_Asap = 1 };

    CDBScheduleTaskCommitTrigger(quint32 taskType, int mode, quint32 spaceId, qint64 delay = 0);

    void trigger() override;
    bool isValid() const override;
    bool isEqual(const CDBCommitTrigger *other) const override;

    quint32 getTaskType() const { return m_TaskType; }
    int getMode() const { return m_Mode; }
    quint32 getSpaceID() const { return m_SpaceID; }
    qint64 getDelay() const { return m_Delay; }

private:
    void dispatchAsap(class IScheduleTaskSpace &space) const;
    void dispatchDelayed(class IScheduleTaskSpace &space) const;

    quint32 m_TaskType;
    int m_Mode;
    quint32 m_SpaceID;
    qint64 m_Delay;
};
