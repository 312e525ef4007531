#pragma once

#include <QHash>
#include <QSet>

#include "core/CFSNotificationBuffer.h"
#include "core/CScanJob.h"
#include "core/CSpaceScanTask.h"

class CScanner;
class CSpace;

// Runs the scans of one Space: lets a burst of changes settle for two
// seconds, executes the Space's next scan job, and decides what follows
// (the next interval scan, a retry, the end of an import, the archiver).
// Settling is per changed entry where the watcher named the entries, per
// folder otherwise: an entry that keeps changing (a log being written, a
// download) waits, up to a bound, while the others, in its folder too, are
// scanned once they are quiet; a scan leaves the entries still settling out.
class CScannerTask : public CSpaceScanTask
{
public:
    // A changed path is scanned once it did not change for this long...
    static constexpr qint64 SettleMs = 2000;
    // ...or, if it keeps changing, this long after its first change.
    static constexpr qint64 MaxSettleMs = 60000;
    static constexpr qint64 ErrorRetryMs = 30000;
    static constexpr qint64 RescanRetryMs = 2000;
    // A changed-path scan that new reports cut short is tried again once
    // the reports paused this long, or RescanRetryMs after it at the latest:
    // while a tree is being copied in, every scan would be cut short again.
    static constexpr qint64 RescanQuietMs = 300;
    // A changed-path scan costs more than the folders it reads (the Space
    // root's check, the settling names handed to it, the Space's coordinator
    // taken from the archiver): folders that settle one after another, as
    // those of a tree copied in do, are scanned together, one changed-path
    // scan in this time at most.
    static constexpr qint64 MinScanGapMs = 500;
    // The Space wakes the task for the first report after each take of the
    // reported paths. Taken at every wake, a tree being copied in woke it
    // (and, with it, every thread of the task queues) thousands of times a
    // second; taken at most once in this time, the reports in between wait
    // in the Space's buffer without waking anybody, and a change settles at
    // most this much later.
    static constexpr qint64 TakeGapMs = 50;

    explicit CScannerTask(quint32 spaceId);
    ~CScannerTask() override;

    void performTask() override;
    // Also requires that the Space may be scanned.
    bool canContinue(bool checkTimeout, bool yield) override;

private:
    // False while changes still settle (the next run is scheduled).
    bool hasSettled(CSpace &space);
    // Whether a changed-path scan waits after one that new reports cut short.
    bool holdsRescan(CSpace &space, qint64 now);
    // Whether a changed-path scan waits for MinScanGapMs after the last one.
    bool holdsForGap(CSpace &space, qint64 now);
    // Moves the folders in which something settled to the scan buffer; the
    // time of the next change to settle, or 0 when none waits.
    qint64 takeSettledPaths(const CPath &root, qint64 now);
    // takeSettledPaths when something may have settled since its last walk.
    qint64 takeSettledPathsDue(const CPath &root, qint64 now);
    // The two halves of a rename must reach one scan, or the old name looks
    // deleted and the new one new: a rename whose new name keeps changing (a
    // download renamed from its temporary name while still written, a
    // folder renamed while a log in it is written) settles long after its
    // old name, and an old name taken again at once (a folder made where a
    // renamed file was) settles after its new name. A settled name gone from
    // disk may be such an old name when another name turned up within
    // SettleMs of its last change (where it went: noted with it, or just
    // after); so may a name the watcher saw left, whatever stands there now,
    // when a name in another folder turned up within SettleMs of that
    // moment. Those names settle together: none is due before the last of
    // them, and then all of their folders are scanned at once.
    struct Together
    {
        QSet<QString> keys; // Space-relative
        QSet<CPath> folders;
        qint64 due = 0;
    };
    Together settlingTogether(const CPath &root, qint64 now);
    static QString entryKey(const CPath &folder, const QString &name);
    // Whether nothing is at the Space-relative key on disk (links not followed).
    static bool isGone(const CPath &root, const QString &key);
    // The Space-relative keys of the entries still settling.
    QSet<QString> unsettledEntries() const;
    // Forgets the paths still settling whose folders the scan that began at
    // scanStart compared after their last change: a change is stamped when
    // the task takes it, after it happened, so the scan saw it. A change
    // there since comes as a new one.
    void dropComparedPaths(const CScanner &scanner, qint64 scanStart);
    // The scan of the job; false when it failed.
    bool scan(CScanner &scanner, const CScanJob &job, bool *changes);
    void followSuccess(CSpace &space, const CScanJob &job, bool changes);

    // Paths that settled, for the next changed-path scan.
    CFSNotificationBuffer m_ChangedPaths;
    // A change still settling: its first and last report.
    struct Settling
    {
        qint64 first = 0;
        qint64 last = 0;
        // When the watcher last told that the entry at the name left it
        // (removed, renamed away); 0: it did not tell.
        qint64 leftAt = 0;
        // Found on disk since its last change: no old half of a rename.
        bool present = false;
        bool isPending() const { return first != 0; }
        qint64 due() const { return qMin(last + SettleMs, first + MaxSettleMs); }
        void note(qint64 now, bool left = false)
        {
            if (first == 0)
                first = now;
            last = now;
            if (left)
                leftAt = now;
            present = false;
        }
    };
    // The changes of one folder still settling: the folder as a whole
    // (reported without names), and each named entry.
    struct FolderSettling
    {
        Settling whole;
        QHash<QString, Settling> names;
        bool isEmpty() const { return !whole.isPending() && names.isEmpty(); }
    };
    QHash<CPath, FolderSettling> m_Settling;
    // What the last walk of m_Settling found: nothing settles before
    // m_NextSettled (0: nothing waits). A change noted later settles
    // SettleMs after it at the earliest and delays what waits beside it, so
    // the walk, which visits every name still settling, runs only when
    // something may be due; anything else that changes m_Settling makes the
    // next run walk again.
    bool m_NextSettledKnown = false;
    qint64 m_NextSettled = 0;
    // The folder that gave m_NextSettled: a change noted in it moves that
    // time, so the next run walks again.
    CPath m_NextSettledBy;
    // When the task last noted a change, and until when a scan cut short by
    // new reports waits for them to pause.
    qint64 m_LastNoted = 0;
    // When the task last took the reported paths.
    qint64 m_LastTaken = 0;
    qint64 m_RescanHeldUntil = 0;
    // When the last changed-path scan ended.
    qint64 m_LastChangedPathScan = 0;
    qint64 m_LastFullScanTime;
};
