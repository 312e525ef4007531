#pragma once

#include "core/CSpaceTask.h"

// A Space task whose immediate runs go to the scan queue ("SCANA").
class CSpaceScanTask : public CSpaceTask
{
public:
    CSpaceScanTask(quint32 spaceId, const QString &typeName, const QString &description);

    void schedule(qint64 delay) override;
    void scheduleAsap(int priority, bool front) override;
};
