#include "sync/CFingerprintReaders.h"

#include <QMutexLocker>

CFingerprintReaders::CFingerprintReaders(int threads)
{
    m_Pool.setMaxThreadCount(qMax(1, threads));
    for (int i = 0; i < m_Pool.maxThreadCount(); ++i)
        m_Pool.start([this] { run(); });
}

CFingerprintReaders::~CFingerprintReaders()
{
    stop();
    m_Pool.waitForDone();
}

void CFingerprintReaders::add(const QString &key, const CFileRecord &record)
{
    QMutexLocker locker(&m_Mutex);
    m_Queue.push_back({ key, record });
    m_Ready.wakeOne();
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
    return row != m_Rows->cend() && !row->isDirectory() && CFileRecord::isSame(item.record, *row, false, &ok) && ok;
}

void CFingerprintReaders::run()
{
    for (;;) {
        Item item;
        bool rowsKnown = false;
        {
            QMutexLocker locker(&m_Mutex);
            while (!m_Stop.load() && m_Queue.empty() && !(m_Ended && m_RowsKnown))
                m_Ready.wait(&m_Mutex);
            if (m_Stop.load() || m_Queue.empty())
                return;
            item = std::move(m_Queue.front());
            m_Queue.pop_front();
            rowsKnown = m_RowsKnown;
            if (!rowsKnown && item.record.getSize() > EarlyReadLimit) {
                m_Deferred.push_back(std::move(item));
                continue;
            }
        }
        if (rowsKnown && !isWanted(item))
            continue;
        item.record.getFingerprint();
    }
}
