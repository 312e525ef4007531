/*
 * Shares out listed files among pool threads that read their fingerprints. Files pass from add()
 * through m_Queue to run(); large ones wait in m_Deferred until setRows() puts them back. The
 * readers end after both endOfFiles() and setRows() were called and the queue is empty, or after
 * stop().
 */
#include "sync/CFingerprintReaders.h"

#include <QMutexLocker>

CFingerprintReaders::CFingerprintReaders(int threads)
{
    m_Pool.setMaxThreadCount(qMax(1, threads));
    // Each run() keeps its pool thread until the readers end, so one is started per thread.
    for (int i = 0; i < m_Pool.maxThreadCount(); ++i)
        m_Pool.start([this] { run(); });
}

CFingerprintReaders::~CFingerprintReaders()
{
    stop();
    m_Pool.waitForDone();
}

void CFingerprintReaders::add(QVector<QPair<QString, CFileRecord>> &files)
{
    if (files.isEmpty())
        return;
    QMutexLocker locker(&m_Mutex);
    for (QPair<QString, CFileRecord> &file : files)
        m_Queue.push_back({ std::move(file.first), std::move(file.second) });
    files.clear();
    m_Ready.wakeAll();
}

void CFingerprintReaders::endOfFiles()
{
    QMutexLocker locker(&m_Mutex);
    m_Ended = true;
    m_Ready.wakeAll();
}

void CFingerprintReaders::setRows(const RecordMap *rows)
{
    QMutexLocker locker(&m_Mutex);
    m_Rows = rows;
    m_RowsKnown = true;
    // From here on isWanted() decides about the large files too, so they go back to the queue.
    for (Item &item : m_Deferred)
        m_Queue.push_back(std::move(item));
    m_Deferred.clear();
    m_Ready.wakeAll();
}

void CFingerprintReaders::stop()
{
    QMutexLocker locker(&m_Mutex);
    m_Stop = true;
    m_Ready.wakeAll();
}

bool CFingerprintReaders::waitForDone(int ms)
{
    return m_Pool.waitForDone(ms);
}

bool CFingerprintReaders::isWanted(const Item &item) const
{
    if (!m_Rows)
        return false;
    const auto row = m_Rows->constFind(item.key);
    bool ok = true;
    // A comparison that reports failure through ok counts as not wanted.
    return row != m_Rows->cend() && !row->isDirectory() && CFileRecord::isSame(item.record, *row, false, &ok) && ok;
}

void CFingerprintReaders::run()
{
    QVector<Item> taken;
    bool rowsKnown = false;
    for (;;) {
        taken.clear();
        {
            QMutexLocker locker(&m_Mutex);
            // The end of the files alone is not enough to leave: setRows() may still bring back
            // deferred ones.
            while (!m_Stop.load() && m_Queue.empty() && !(m_Ended && m_RowsKnown))
                m_Ready.wait(&m_Mutex);
            if (m_Stop.load() || m_Queue.empty())
                return;
            // Copied under the mutex, so the whole batch follows one rule and m_Rows, set before
            // the flag, can then be read without the lock.
            rowsKnown = m_RowsKnown;
            while (!m_Queue.empty() && taken.size() < FilesPerTake) {
                Item &item = m_Queue.front();
                // A file of exactly 1 MiB is still read early; one byte more defers it.
                if (!rowsKnown && item.record.getSize() > EarlyReadLimit)
                    m_Deferred.push_back(std::move(item));
                else
                    taken.append(std::move(item));
                m_Queue.pop_front();
            }
        }
        for (const Item &item : qAsConst(taken)) {
            if (m_Stop.load())
                return;
            if (!rowsKnown || isWanted(item))
                item.record.getFingerprint();
        }
    }
}
