#pragma once

#include <QHash>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CFilterItem.h"
#include "misc/CPath.h"
#include "sync/CPreparedContent.h"

// Prepares the content of the files an archiver run is about to import on
// threads of its own (read, MD5, CRC and deflate), a bounded number of files
// ahead of the run, so that the run's own thread only writes the prepared
// entry into the package. A file is prepared only when its last change is
// older than QuietNs when the read begins and its stamp did not change
// during the read: a later change then always shows in the stamp the import
// compares. Nothing is locked: the import locks and probes the file as
// before, and takes a file's content before it touches the file, so that a
// descriptor of a preparing thread is never open beside its lock probes.
class CContentPrefetch
{
public:
    using FilterLookup = std::function<bool(const CPath &source, CFilterItem &filter)>;

    // Below the size from which the import tests for incompressible content.
    static constexpr qint64 MaxFileSize = 1024 * 1024 - 1;
    static constexpr int FilesAhead = 64;
    static constexpr qint64 BytesAhead = 8 * 1024 * 1024;
    static constexpr qint64 QuietNs = 2000000000;

    // filterFor answers the compression rule of a file, as the import
    // looks it up (safe on several threads); without one, every file gets
    // the default parameters.
    CContentPrefetch(const CPath &root, FilterLookup filterFor);
    ~CContentPrefetch();
    CContentPrefetch(const CContentPrefetch &) = delete;
    CContentPrefetch &operator=(const CContentPrefetch &) = delete;

    // The files in the order the run imports them; then start().
    void add(const CPath &source);
    void start();
    int count() const { return int(m_Slots.size()); }
    // Tests: files changed just now count as quiet (0 ns) once the change
    // clock has moved on. Before start().
    void setQuietNs(qint64 quietNs) { m_QuietNs = quietNs; }
    // How many contents take() has handed out.
    int handedOut() const { return m_HandedOut; }
    // How many files the threads have read (or found unreadable) so far.
    int preparedCount();

    // The prepared content of source, waited for while a thread prepares it.
    // Null where there is none: not asked for, not begun yet (it is then
    // never begun), or not preparable. The files asked for before it are
    // given up.
    std::shared_ptr<const CPreparedContent> take(const CPath &source);

    // One file, on the calling thread; null where it cannot be prepared.
    static std::shared_ptr<CPreparedContent> prepare(const CPath &root, const CPath &source, const CFilterItem &filter,
                                                     qint64 quietNs = QuietNs);

private:
    enum class State
    {
        Queued,
        Running,
        Done,
        GivenUp
    };
    struct Slot
    {
        CPath source;
        State state = State::Queued;
        std::shared_ptr<CPreparedContent> content;
    };

    class Reader;
    class SpareBuffers;

    void work();
    bool mayBegin() const;
    bool mayRefill() const;
    void giveUpBefore(int index);
    static qint64 bytesOf(const std::shared_ptr<CPreparedContent> &content);

    const CPath m_Root;
    const FilterLookup m_FilterFor;
    const std::shared_ptr<SpareBuffers> m_Spares;
    std::vector<Slot> m_Slots;
    QHash<QString, int> m_Index;
    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;
    std::condition_variable m_WorkChanged;
    std::condition_variable m_SlotDone;
    int m_Next = 0; // the next slot a thread takes up
    int m_Taken = 0; // slots before it are taken or given up
    qint64 m_BytesReady = 0;
    qint64 m_QuietNs = QuietNs;
    int m_HandedOut = 0;
    int m_Prepared = 0;
    int m_Waiting = 0;
    bool m_Stop = false;
};
