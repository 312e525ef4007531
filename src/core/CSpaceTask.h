#pragma once

#include <QMutex>
#include <QSharedPointer>

#include "core/CTask.h"
#include "core/ICoreSpaces.h"
#include "kernel/CKernel.h"

// A task bound to one Space. While it runs it holds the Space (looked up
// without a lock in prepare), which performTask must test for null.
class CSpaceTask : public CTask, public CKernel
{
public:
    CSpaceTask(quint32 spaceId, quint32 type, const QString &typeName, const QString &description, qint64 timeBudget);
    ~CSpaceTask() override;

    void prepare() override;
    bool canContinue(bool checkTimeout, bool yield) override;
    QStringList getInfo(int flags) const override;
    CTaskHandle start() override;
    void finish() override;

    quint32 getSpaceID() const { return m_SpaceID; }
    QString getSpaceName() const;
    QSharedPointer<ICoreSpace> getTaskSpace() const;

private:
    const quint32 m_SpaceID;
    QSharedPointer<ICoreSpace> m_TaskSpace;
    QString m_SpaceName;
    // Guards the name alone: the status report reads it under the task
    // manager's mutex, where the task mutex must not be taken.
    mutable QMutex m_NameMutex;
};
