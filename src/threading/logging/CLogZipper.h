#pragma once

#include <QList>
#include <QMutex>
#include <QPair>
#include <QReadWriteLock>
#include <QWaitCondition>
#include <functional>

#include "misc/CPath.h"

class CBasicThread;

// Zips rotated log files on a thread of its own ("LogZipper"), one after the
// other in the order they were handed over, so that the thread whose line
// rotated a file goes on at once. The thread starts with the first file and
// ends when nothing is left to zip. A zip is made and its file removed as the
// rotation always did (CLogBackup::backupLog): a kill during a zip leaves the
// rotated file where it is, for the next start to zip.
//
// Never hold the log's own mutex while calling finish(): the zipping thread
// writes log lines of its own.
class CLogZipper
{
public:
    // zipped is called on the zipping thread after each file it zipped and
    // removed, without any lock of the zipper held.
    explicit CLogZipper(std::function<void(const CPath &file)> zipped = nullptr);
    // Finishes the zips first.
    ~CLogZipper();
    CLogZipper(const CLogZipper &) = delete;
    CLogZipper &operator=(const CLogZipper &) = delete;

    // Queues file to be zipped into folder.
    void add(const CPath &folder, const CPath &file);
    // Whether file is queued or being zipped.
    bool contains(const CPath &file) const;
    // Returns once every file handed over, including those handed over
    // meanwhile, is zipped and the zipping thread has ended.
    void finish();
    // Read-locked while a file is zipped: write-locking it waits for the zip
    // under way and holds back the next one.
    QReadWriteLock &zipLock() { return m_ZipLock; }

private:
    class CZipThread;

    // The zipping thread's loop: zips until the queue is empty.
    void zipQueued();
    // Threads whose loop has ended are deleted once they have finished.
    void deleteFinishedThreads();

    mutable QMutex m_Mutex;
    // Folder and file of each rotated file still to zip.
    QList<QPair<CPath, CPath>> m_Queue;
    CPath m_Current;
    // The thread that zips what is queued, while its loop runs.
    CZipThread *m_Thread = nullptr;
    // Threads whose loop has ended, to be deleted.
    QList<CZipThread *> m_Ended;
    // Woken when the zipping thread's loop ends.
    QWaitCondition m_Idle;
    QReadWriteLock m_ZipLock;
    const std::function<void(const CPath &)> m_Zipped;
};
