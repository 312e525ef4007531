#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QScopedPointer>
#include <QString>

#include "core/CFSNotificationBuffer.h"
#include "sync/CChangeRecordAdapter.h"
#include "sync/COperation.h"
#include "sync/CWatchDescriptor.h"

class CLinuxFileSystemWatcherEngine;

// The watch on one Space's folder tree: a change-notification instance in
// the engine's wait set. When the instance is readable the engine reads its
// events into the watch's buffer and hands them to process(), which turns
// them into change records, decodes those into the Space-relative folders
// that hold the changed entries, drops what the filter excludes and hands
// the folders to the Space.
//
// Used on the watcher thread; start and stop also under the engine's mutex.
class CWatch : public COperation
{
public:
    static constexpr int ReadBufferSize = 65536;
    // A record header and one UTF-16 character.
    static constexpr int MinimumRecordBytes = 14;
    // The "changed Paths:" line names at most this many folders.
    static constexpr int LoggedPathsLimit = 8;
    // The same folders as the last line are logged again at most this often.
    static constexpr int RepeatedLineMs = 1000;

    explicit CWatch(CLinuxFileSystemWatcherEngine *engine);
    ~CWatch() override;
    CWatch(const CWatch &) = delete;
    CWatch &operator=(const CWatch &) = delete;

    void setDescriptor(const CWatchDescriptor &wd);
    const CWatchDescriptor &getDescriptor() const { return m_Descriptor; }

    // Opens the instance when needed, enters it in the engine's wait set and
    // watches every folder of the tree not yet watched. False when a folder
    // could not be watched; the watch is active still when its root is.
    bool start();
    // Closes the instance; its watches go with it.
    bool stop();

    bool isActive() const { return m_Active; }
    bool isOpen() const { return m_Adapter && m_Adapter->getInstance() >= 0; }
    // Every folder of the tree is watched.
    bool isComplete() const { return m_Complete; }
    int getInstance() const { return m_Adapter ? m_Adapter->getInstance() : -1; }
    int getWatchCount() const { return m_Adapter ? m_Adapter->getWatchCount() : 0; }

    // Reads what the instance holds into the read buffer: the bytes read,
    // 0 when nothing was ready (or the watch is closed), -1 on failure.
    int read();

    // A read completed with the bytes in the read buffer (0: a packet
    // posted for the watch). False for a stopped watch.
    bool process(quint32 completionKey, quint32 bytesTransferred) override;
    // Hands over the folders of a block of change records.
    bool processRecords(const QByteArray &records);
    bool processNotifications(quint32 bytesReturned, const char *data);
    // The Space-relative folder that holds the entry of a record name
    // ("docs/a.txt" gives /docs, "a.txt" the root), or the empty path when
    // the filter excludes the entry.
    CPath toSpacePath(const QString &name) const;

private:
    bool isReading() const { return m_Active && isOpen(); }
    void reportWatchFailure();
    // Logs the folders handed over, unless the last line named the same
    // ones less than RepeatedLineMs ago: a file being written wakes the
    // watch for every few records.
    void logChangedPaths(const CPathList &paths);
    bool decodeName(const char *record, quint32 available, QString &name, quint32 &consumed, quint32 &next,
                    quint32 &action) const;

    CLinuxFileSystemWatcherEngine *m_Engine;
    bool m_Active = false;
    bool m_Complete = false;
    CWatchDescriptor m_Descriptor;
    CFSNotificationBuffer m_Buffer;
    CPathList m_LoggedPaths;
    QElapsedTimer m_LoggedTimer;
    QScopedPointer<CChangeRecordAdapter> m_Adapter;
    alignas(8) char m_ReadBuffer[ReadBufferSize];
};
