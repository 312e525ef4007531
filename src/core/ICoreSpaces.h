#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include "fs/CFSVolumeInfo.h"

class CTaskCoordinator;

// What the task framework and the core services need of one Space. The
// Space object implements it; its status flag bits are CSpace::StatusFlag.
class ICoreSpace
{
public:
    virtual ~ICoreSpace() = default;

    virtual quint32 getSpaceID() const = 0;
    // The display name.
    virtual QString getName() const = 0;
    // The coordinator of the Space's long tasks; lives as long as the Space.
    virtual CTaskCoordinator *getTaskCoordinator() = 0;

    // Under the Space's write lock: sets (on) or clears the status bits and
    // tells whether any of them changed. No reaction, no signal.
    virtual bool changeStatusFlagsLocked(quint32 flags, bool on) = 0;
    // The Space's own operations that react to a flag change.
    virtual void setStatusFlags(quint32 flags) = 0;
    virtual void clearStatusFlags(quint32 flags) = 0;
    virtual void updateArchiveTasks() = 0;
    // Queues the restoring of every local file of the Space (from the backup
    // folder when fromBackup); true when queued or when nothing is to do.
    virtual bool triggerUnPurgeSpace(bool fromBackup) = 0;
    // Emits the Space's doSpaceModified with its id.
    virtual void emitSpaceModified() = 0;
    // True at most once in 80 s of the clock: the history's check of the
    // outgoing records of a Space deleted on its server.
    virtual bool isStatusGateOpen() = 0;
};

// What the core services need of the Space manager, which installs itself.
class ICoreSpaces
{
public:
    virtual ~ICoreSpaces() = default;

    // Without locking the Space; null when no Space has the id.
    virtual QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) = 0;
    virtual QList<quint32> getSpaceIDs() = 0;
    virtual QList<quint32> getActiveSpaceIDs() = 0;
    // Invalid when the id matches no Space.
    virtual CFSVolumeInfo getSpaceVolumeInfo(quint32 spaceId) = 0;
    // Whether a folder may serve as a location of ours; the first error in
    // errorText.
    virtual bool validateFolder(const QString &path, QString *errorText) = 0;

    static ICoreSpaces *current();
    static void install(ICoreSpaces *spaces);
};
