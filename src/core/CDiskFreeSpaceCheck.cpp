/*
 * Measures the volumes in use, sorts each into fine, low or full, and passes the outcome on as
 * warnings, Space flags and the data-volume-full state. check() rebuilds the lists, reads each
 * volume through m_Reader and tests it as Space volume, data volume or both. The serial number is
 * the key that ties the maps together. m_Mutex is held for the whole check, so the warning getters
 * wait for it, and a reader must not call back into methods that lock it.
 */
#include "core/CDiskFreeSpaceCheck.h"

#include "core/CAppDataManager.h"
#include "core/CDiskFreeSpaceCheckTask.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreSpaces.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CDiskFreeSpaceCheck, sDiskFreeSpaceCheck)

CDiskFreeSpaceCheck::CDiskFreeSpaceCheck()
    : m_Task(new CDiskFreeSpaceCheckTask(this))
    , m_Reader([](CFSVolumeInfo &info, qint64 *capacity, qint64 *available) {
        if (!info.refresh())
            return false;
        *capacity = info.getTotalSize();
        *available = info.getFreeSize();
        return true;
    })
{
    // Queued, because check() emits while it still holds the non-recursive m_Mutex; a directly
    // called receiver that asked for the warnings would deadlock.
    const bool connect_result = connect(this, &CDiskFreeSpaceCheck::diskFreeSpaceWarningsChanged, sSwitchBoard(),
                                        &CSwitchBoard::diskFreeSpaceWarningsChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    m_Task->schedule(WarningIntervalMs);
}

CDiskFreeSpaceCheck::~CDiskFreeSpaceCheck()
{
    // The task goes first: m_Mutex and m_Reader are declared after it and would otherwise be
    // destroyed before it, while it can still call check().
    m_Task.reset();
}

void CDiskFreeSpaceCheck::setVolumeReader(VolumeReader reader)
{
    QMutexLocker locker(&m_Mutex);
    m_Reader = std::move(reader);
}

// Both limits are exclusive and depend on the capacity. With 8 GiB capacity and 50 MiB available,
// a data volume is full (below 100 MiB), but a Space volume is only low (not below 10 MiB, yet
// below 200 MiB).
CDiskFreeSpaceCheck::SpaceClass CDiskFreeSpaceCheck::classify(qint64 capacity, qint64 available, bool dataVolume)
{
    qint64 fullBelow;
    qint64 lowBelow;
    if (capacity < GiB) {
        fullBelow = dataVolume ? 20 * MiB : 10 * MiB;
        lowBelow = 100 * MiB;
    } else if (capacity < 10 * GiB) {
        fullBelow = dataVolume ? 100 * MiB : 10 * MiB;
        lowBelow = 200 * MiB;
    } else {
        fullBelow = dataVolume ? 100 * MiB : 10 * MiB;
        lowBelow = 500 * MiB;
    }
    if (available < fullBelow)
        return SC_Full;
    return available < lowBelow ? SC_Low : SC_Fine;
}

QList<CFSVolumeInfo> CDiskFreeSpaceCheck::getWarnings()
{
    QMutexLocker locker(&m_Mutex);
    return m_Warnings.values();
}

bool CDiskFreeSpaceCheck::getWarningFigures(quint32 serialNumber, qint64 *capacity, qint64 *available)
{
    QMutexLocker locker(&m_Mutex);
    const auto it = m_WarningFigures.constFind(serialNumber);
    if (it == m_WarningFigures.constEnd())
        return false;
    *capacity = it->first;
    *available = it->second;
    return true;
}

bool CDiskFreeSpaceCheck::check(bool *hasWarnings)
{
    QMutexLocker locker(&m_Mutex);
    m_SpaceLookUp.clear();
    m_SpaceVolumes.clear();
    m_Warnings.clear();
    m_WarningFigures.clear();
    m_AppDataVolume = sAppDataManager()->getDataVolumeInfo();
    if (ICoreSpaces *spaces = ICoreSpaces::current()) {
        for (quint32 id : spaces->getActiveSpaceIDs()) {
            const CFSVolumeInfo info = spaces->getSpaceVolumeInfo(id);
            if (!info.isValid())
                continue;
            // Several Spaces may share a volume: its info is kept once, while the multi-map
            // collects each Space id under the same serial number.
            if (!m_SpaceVolumes.contains(info.getSerialNumber()))
                m_SpaceVolumes.insert(info.getSerialNumber(), info);
            m_SpaceLookUp.insert(info.getSerialNumber(), id);
        }
    }
    // Merging by serial number means that a volume holding both the data directory and Spaces is
    // read once and then tested in both roles with the same figures.
    QMap<quint32, CFSVolumeInfo> volumes;
    if (m_AppDataVolume.isValid())
        volumes.insert(m_AppDataVolume.getSerialNumber(), m_AppDataVolume);
    for (auto it = m_SpaceVolumes.constBegin(); it != m_SpaceVolumes.constEnd(); ++it)
        volumes.insert(it.key(), it.value());

    bool result = true;
    for (auto it = volumes.begin(); it != volumes.end(); ++it) {
        CFSVolumeInfo info = it.value();
        qint64 capacity = 0;
        qint64 available = 0;
        // Skipping does not count as a failure. Flags set by an earlier check stay as they are,
        // but the volume's old warning is already gone with the cleared lists.
        if (!m_Reader(info, &capacity, &available))
            continue; // its space cannot be read: left out of this check
        // A failure is only remembered, so the remaining volumes are still tested.
        if (m_SpaceVolumes.contains(it.key()) && !testSpaceVolume(info, capacity, available))
            result = false;
        ZQ_ASSERT(m_AppDataVolume.isValid());
        if (m_AppDataVolume.isValid() && it.key() == m_AppDataVolume.getSerialNumber()
            && !testDataVolume(info, capacity, available))
            result = false;
    }
    if (hasWarnings)
        *hasWarnings = !m_Warnings.isEmpty();
    // Emitted after every check, even when the warnings are the same as before.
    emit diskFreeSpaceWarningsChanged();
    return result;
}

void CDiskFreeSpaceCheck::addWarning(const CFSVolumeInfo &info, qint64 capacity, qint64 available)
{
    // A volume tested in both roles gets here twice; the first entry stays, and its figures are
    // the same.
    if (m_Warnings.contains(info.getSerialNumber()))
        return;
    m_Warnings.insert(info.getSerialNumber(), info);
    m_WarningFigures.insert(info.getSerialNumber(), qMakePair(capacity, available));
}

bool CDiskFreeSpaceCheck::testDataVolume(const CFSVolumeInfo &info, qint64 capacity, qint64 available)
{
    ZQ_ASSERT(info.isValid());
    if (!info.isValid())
        return false;
    switch (classify(capacity, available, true)) {
    case SC_Full:
        addWarning(info, capacity, available);
        sAppDataManager()->setDataVolumeFull();
        break;
    case SC_Low:
        addWarning(info, capacity, available);
        // Low space warns but still lifts the full state, so that state ends as soon as the full
        // limit is reached again.
        sAppDataManager()->clearDataVolumeFull();
        break;
    default:
        sAppDataManager()->clearDataVolumeFull();
        break;
    }
    return true;
}

bool CDiskFreeSpaceCheck::testSpaceVolume(const CFSVolumeInfo &info, qint64 capacity, qint64 available)
{
    ZQ_ASSERT(info.isValid());
    if (!info.isValid())
        return false;
    const SpaceClass spaceClass = classify(capacity, available, false);
    if (spaceClass != SC_Fine)
        addWarning(info, capacity, available);
    return markSpaces(info, spaceClass == SC_Full);
}

bool CDiskFreeSpaceCheck::markSpaces(const CFSVolumeInfo &info, bool full)
{
    ZQ_ASSERT(m_SpaceVolumes.contains(info.getSerialNumber()));
    ZQ_ASSERT(m_SpaceLookUp.contains(info.getSerialNumber()));
    if (!m_SpaceVolumes.contains(info.getSerialNumber()) || !m_SpaceLookUp.contains(info.getSerialNumber()))
        return false;
    ICoreSpaces *spaces = ICoreSpaces::current();
    // Without a Space manager there is nothing to flag; that counts as success and causes no early
    // retry.
    if (!spaces)
        return true;
    for (quint32 id : m_SpaceLookUp.values(info.getSerialNumber())) {
        QSharedPointer<ICoreSpace> space = spaces->getSpace(id);
        if (!space)
            continue;
        // The follow-up steps run only for a Space where this call answers true; unpurging is
        // further limited to volumes that are not full.
        if (!space->changeStatusFlagsLocked(CSpace::SF_NoDiskFreeSpace, full))
            continue;
        if (!full)
            space->triggerUnPurgeSpace(false);
        space->updateArchiveTasks();
        space->emitSpaceModified();
    }
    return true;
}
