#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>

#include "core/CTask.h"

class CSpace;
struct CSpaceClosingState;
class CSpaceManager;

// Moves the Spaces of the registry through their phases: prepares joined
// and recovered Spaces, makes their files available again and closes Spaces
// that were left, removed or deleted (keeping, moving aside or deleting the
// folder, deleting the Space on its server and telling the members). Owned
// by the Space registry and scheduled at once after every phase change; a
// pass with a failed step looks again after two minutes, otherwise after
// five.
class CSpacePhaseTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 RetryDelayMSecs = 120000;
    static constexpr qint64 IdleDelayMSecs = 300000;

    explicit CSpacePhaseTask(CSpaceManager *manager);
    ~CSpacePhaseTask() override;

    void performTask() override;

signals:
    void doAddressUpdated(quint32 address_id);

private:
    // False when the phase's step failed.
    bool runStep(const QSharedPointer<CSpace> &space);
    bool initializeJoinedSpace(bool recover, const QSharedPointer<CSpace> &space);
    bool unpurgeSpaceInFS(const QSharedPointer<CSpace> &space);
    bool closeSpace(bool backupFS, bool archiveSpace, bool delInFS, bool reenterSpace, bool deletePackages,
                    bool deleteOnServer, const QSharedPointer<CSpace> &space);
    bool deleteSpaceOnServer(CSpace &space, CSpaceClosingState &state);
    // How far the closing of a Space has come; in memory only, so that a
    // restart begins again from the first step.
    QSharedPointer<CSpaceClosingState> closingState(quint32 spaceID);
    void forgetClosingState(quint32 spaceID);

    CSpaceManager *m_Manager;
    QMutex m_StateMutex;
    QMap<quint32, QSharedPointer<CSpaceClosingState>> m_ClosingStates;
};
