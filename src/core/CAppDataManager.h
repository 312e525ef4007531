#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <atomic>

#include "fs/CFSVolumeInfo.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

// The application-data manager: checks a new data location, moves the data
// directory there at the next start and cleans up the old one, and keeps the
// data-volume-full state, mirrored into every Space's status flags.
//
// The move survives being killed at any moment: the data is copied and
// synced to disk first, then the three settings of the switch (data path,
// new data path, cleanup path) are written in one synced replacement of the
// settings file, and only then is the old location cleaned up. The cleanup
// never touches the active data path nor a folder being copied into.
class CAppDataManager : public QObject, public CKernel
{
    Q_OBJECT

public:
    enum PathCheck {
        PC_VALID = 0,
        PC_UNCHANGED = 1,
        PC_CLEANUP_PENDING = 2,
        PC_NESTED = 3,
        PC_NOT_EMPTY = 4,
        PC_HOLDS_DATA = 5,
        PC_INVALID = 6,
        PC_NO_SPACE = 7,
    };
    Q_ENUM(PathCheck)

    enum ErrorFlag { EF_DataVolumeFull = 0x1 };
    // Left in a new location while we copy into it: the data items there are
    // ours and may be replaced by the next attempt.
    static QString moveMarkerName() { return QStringLiteral(".korvalink-move-in-progress"); }

    CAppDataManager();
    ~CAppDataManager() override;

    CFSVolumeInfo getDataVolumeInfo() const;
    bool isDataVolumeFull();
    void setDataVolumeFull();
    void clearDataVolumeFull();

    PathCheck checkNewDataPath(const CPath &candidate, bool acceptNonEmpty);
    // Called when the move is queued as a job: forgets a cancel that belonged
    // to no move, so that only one given from now on stops it.
    void prepareMove();
    // Empty when there was nothing to do, the move succeeded or was aborted;
    // otherwise the reason, or the report of a leftover old location.
    QString moveDataDirectoryToNewDataDirectory();
    // Removes the data items from the location in cleanup-data-path; a text
    // naming the location when data remains there.
    QString cleanup();
    // Stops the move or cleanup between two files; given after prepareMove
    // but before the move's job began, it stops the move at its first check.
    void abort();

    static QStringList dataItemNames();

signals:
    void appDataErrorsChanged();
    void moveProgress(int current, int max);

public slots:
    void onSubProgress(int current, int maximum);

private:
    struct Tree;

    void changeDataVolumeFull(bool full);
    void setStep(int step);
    bool aborted() const { return m_Abort.load() == 1; }
    static bool isSet(const QString &path);
    static bool nested(const QString &a, const QString &b);
    // Whether one path holds the other (or is it), literally or after
    // resolving links; letter case is ignored, so a doubt counts as yes.
    static bool overlaps(const QString &a, const QString &b);
    // The data items among the entries of a folder.
    static QStringList dataItemsIn(const QString &folder, bool *hasOtherEntries);
    // A marker in the active data path is left from a completed switch.
    void removeStaleMarker(const QString &dataDir);
    QString refuseCleanup(const QString &folder, const char *reason);
    bool forgetCleanupPath();
    bool writeMarker(const QString &newDir, const QString &oldDir);
    // Copies the data items; false when a copy failed or the move was aborted.
    bool copyItems(const Tree &tree, const QString &oldDir, const QString &newDir);
    bool removeItems(const QString &folder, const QStringList &items);

    CFSVolumeInfo m_DataVolume;
    int m_ErrorFlags = 0;
    QMutex m_ErrorMutex;
    std::atomic<int> m_Abort { 0 };
    int m_Step = 0;
    int m_StepCount = 4;
};
