#pragma once

#include <QSharedPointer>

#include "core/CSpaceTask.h"

class CSpace;

// Deletes the blobs queued in tbl_transferdelete from the Space's server,
// oldest row first; a row goes after its blob is gone. A failing row stays
// at the head of the queue and the task backs off.
class CTransferDeleteTask : public CSpaceTask
{
public:
    static const qint64 IdleDelay = 300000;
    static constexpr qint64 MinimumBackOff = 10000;

    explicit CTransferDeleteTask(quint32 spaceId);
    ~CTransferDeleteTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

private:
    QSharedPointer<CSpace> space() const;
};
