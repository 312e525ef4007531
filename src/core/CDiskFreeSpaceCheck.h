#pragma once

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QMutex>
#include <QObject>
#include <functional>
#include <memory>

#include "fs/CFSVolumeInfo.h"

class CDiskFreeSpaceCheckTask;

// Watches the free space of the data directory's volume and of every volume
// that holds an active Space: full data volume sets the data-volume-full
// state, a full Space volume flags its Spaces, and low or full volumes form
// the warning list shown by the main window.
class CDiskFreeSpaceCheck : public QObject
{
    Q_OBJECT

public:
    enum SpaceClass { SC_Fine = 0, SC_Low = 1, SC_Full = 2 };
    static const qint64 MiB = 1048576;
    static const qint64 GiB = 1073741824;
    static const int IntervalMs = 600000;
    static const int WarningIntervalMs = 300000;
    static const int RetryIntervalMs = 120000;

    // Reads a volume's capacity and available bytes; false when they cannot
    // be read.
    using VolumeReader = std::function<bool(CFSVolumeInfo &info, qint64 *capacity, qint64 *available)>;

    CDiskFreeSpaceCheck();
    ~CDiskFreeSpaceCheck() override;

    static SpaceClass classify(qint64 capacity, qint64 available, bool dataVolume);

    bool check(bool *hasWarnings);
    QList<CFSVolumeInfo> getWarnings();
    // The capacity and available bytes measured for a volume of the warning
    // list (by serial number) in the last check; false for another volume.
    bool getWarningFigures(quint32 serialNumber, qint64 *capacity, qint64 *available);
    CDiskFreeSpaceCheckTask *getTask() const { return m_Task.get(); }

    // For tests: volume figures without a real disk.
    void setVolumeReader(VolumeReader reader);

signals:
    void diskFreeSpaceWarningsChanged();

private:
    bool testDataVolume(const CFSVolumeInfo &info, qint64 capacity, qint64 available);
    bool testSpaceVolume(const CFSVolumeInfo &info, qint64 capacity, qint64 available);
    bool markSpaces(const CFSVolumeInfo &info, bool full);
    void addWarning(const CFSVolumeInfo &info, qint64 capacity, qint64 available);

    QMultiMap<quint32, quint32> m_SpaceLookUp;
    QMap<quint32, CFSVolumeInfo> m_SpaceVolumes;
    CFSVolumeInfo m_AppDataVolume;
    QMap<quint32, CFSVolumeInfo> m_Warnings;
    QMap<quint32, QPair<qint64, qint64>> m_WarningFigures;
    std::unique_ptr<CDiskFreeSpaceCheckTask> m_Task;
    QMutex m_Mutex;
    VolumeReader m_Reader;
};
