#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QPair>
#include <QThreadPool>
#include <QVector>
#include <QWaitCondition>
#include <atomic>
#include <deque>

#include "sync/CFileRecord.h"

// Reads the content fingerprints of the files a full scan lists, on a few
// threads, while the disk and the rows are still being listed, so that the
// comparison finds them read. Each fingerprint is kept in its record (and so
// in every copy sharing its data); a file that cannot be read keeps none and
// is read again, and reported, by the comparison if it needs it.
//
// Until the rows are known only small files are read: an unchanged file
// needs its fingerprint anyway, a changed one costs at most EarlyReadLimit
// of reading for nothing. Once the rows are known, a file is read only when
// the comparison will ask for its content: a row of the same path whose
// times, attributes and size agree.
//
// The lister adds files from its thread; the scanning thread hands over the
// rows and waits. Neither touches the records' fingerprints until the
// readers are done.
class CFingerprintReaders
{
public:
    using RecordMap = QHash<QString, CFileRecord>;

    static constexpr qint64 EarlyReadLimit = 1024 * 1024;
    // A reader takes this many files at a time.
    static constexpr int FilesPerTake = 16;

    explicit CFingerprintReaders(int threads);
    ~CFingerprintReaders();
    CFingerprintReaders(const CFingerprintReaders &) = delete;
    CFingerprintReaders &operator=(const CFingerprintReaders &) = delete;

    // Files the disk listing found, by their Space-relative paths; the list is emptied.
    void add(QVector<QPair<QString, CFileRecord>> &files);
    // No further files will be added.
    void endOfFiles();
    // The rows of the files, complete; they must stay unchanged until the readers are done.
    void setRows(const RecordMap *rows);
    // Leaves what was not read yet; a file being read is read to its end.
    void stop();
    // Whether every reader ended, waiting up to ms. They end once the files
    // and the rows are in and everything wanted is read, or after stop().
    bool waitForDone(int ms);

private:
    struct Item
    {
        QString key;
        CFileRecord record;
    };

    void run();
    bool isWanted(const Item &item) const;

    QMutex m_Mutex;
    QWaitCondition m_Ready;
    std::deque<Item> m_Queue;
    // Large files met before the rows were known.
    std::deque<Item> m_Deferred;
    const RecordMap *m_Rows = nullptr;
    bool m_RowsKnown = false;
    bool m_Ended = false;
    std::atomic<bool> m_Stop { false };
    QThreadPool m_Pool;
};
