#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThreadPool>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <memory>

#include "system/platform/CPlatformDirWalker.h"
#include "system/platform/CPlatformFileSystem.h"

// A directory walk (CPlatformDirWalker) whose steps are read in batches,
// each entry with its status (and attributes) read right away. Walked ahead,
// the walk runs on a thread of its own while the caller decodes, filters and
// records the previous batches, so that the system calls of the walk and the
// work on its names overlap; a few batches at most wait ahead. Otherwise the
// caller's thread walks one batch at a time itself.
class CWalkAhead
{
public:
    // One step of the walk.
    struct Item
    {
        bool folderFailed = false;
        // The folder's error for a failed folder; for an entry the error of
        // its status (0 when it was read).
        int error = 0;
        // The kind the walk gave.
        bool isFolder = false;
        // The relative path ("docs/a.txt", "" for the start folder) in the batch's text.
        int pathStart = 0;
        int pathLength = 0;
        int nameLength = 0;
        CPlatformFileSystem::EntryState state;
    };
    struct Batch
    {
        QByteArray text;
        QVector<Item> items;

        QByteArray relativePath(const Item &item) const
        {
            return QByteArray::fromRawData(text.constData() + item.pathStart, item.pathLength);
        }
        QByteArray name(const Item &item) const
        {
            return QByteArray::fromRawData(text.constData() + item.pathStart + item.pathLength - item.nameLength,
                                           item.nameLength);
        }
    };

    static constexpr int BatchSize = 256;
    static constexpr int MaxBatchesAhead = 32;

    // start: the identity the start folder must still have (see CPlatformDirWalker).
    CWalkAhead(const QString &folder, bool recursive, bool ahead,
               const CPlatformDirWalker::Identity &start = CPlatformDirWalker::Identity());
    ~CWalkAhead();
    CWalkAhead(const CWalkAhead &) = delete;
    CWalkAhead &operator=(const CWalkAhead &) = delete;

    // The next batch; false when the walk has ended.
    bool next(Batch &batch);
    // The walk stops; nothing more is read.
    void stop();

private:
    // Walks up to BatchSize steps into batch; false when the walk ended.
    bool walkBatch(Batch &batch);
    void run();

    CPlatformDirWalker m_Walker;
    bool m_Ended = false;
    bool m_Ahead = false;

    QMutex m_Mutex;
    QWaitCondition m_Changed;
    std::deque<Batch> m_Batches;
    bool m_WalkEnded = false;
    std::atomic<bool> m_Stop { false };
    std::unique_ptr<QThreadPool> m_Thread;
};
