#pragma once

#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>

#include "misc/CPath.h"

class QFile;
class QuaZip;
struct QuaZipNewInfo;

// Writes zip archives of files and folder trees. Entries are named by their
// path relative to the source's parent folder ("logs/", "logs/a.log"); for
// every source the folders come first, then the files, each reported through
// zipProgress. Every failure and every abort emits error(0), once. Only writes: no
// operation reads or extracts an archive.
class CZipper : public QObject
{
    Q_OBJECT

public:
    // Files are copied into the archive in chunks of at most this size; the
    // abort flag is tested between chunks.
    static constexpr qint64 ChunkSize = 4194304;

    explicit CZipper(QObject *parent = nullptr);
    ~CZipper() override;

    // With append false the target must not exist and is created; with
    // append true it must exist and the entries are added to it. A failure
    // part way leaves what was written so far in the archive.
    bool zip(const QList<CPath> &sources, const CPath &target, bool append);
    bool zip(const CPath &source, const CPath &target, bool append);

    // Queues a job for processZipJobs; a later job for the same source
    // replaces the earlier one.
    void addZipJob(const CPath &source, const CPath &target);
    int zipJobCount() const;

    bool isAbortRequested() const;
    // False (after error(0)) when the zip in progress must stop.
    bool checkAborted();

    bool writeDir(QuaZip *zip, const QuaZipNewInfo &info);
    bool writeFile(QFile *source, QuaZip *zip, const QuaZipNewInfo &info);

public slots:
    // Zips every queued job whose source exists (appending when the target
    // exists); finished jobs and jobs whose source is gone leave the queue.
    void processZipJobs();
    void abort();

signals:
    void error(quint32 errorCode);
    void jobsStarted();
    void jobsFinished();
    void zipStarted();
    void zipFinished();
    void zipProgress(quint32 total, quint32 actual, qint64 bytes, QString fileName);
    void unzipStarted();
    void unzipFinished();
    void unzipProgress(quint32 total, quint32 actual, qint64 bytes, QString fileName);

private:
    bool zipSource(const CPath &source, QuaZip *zip);
    bool failAndClose(QuaZip *zip);

    mutable QRecursiveMutex m_AbortMutex;
    bool m_AbortRequested = false;
    QMap<CPath, CPath> m_ZipJobs;
    mutable QMutex m_JobMutex;
};
