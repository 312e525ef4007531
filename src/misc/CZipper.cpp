/*
 * Packs files and folder trees into a zip archive, at once or from a queue of jobs. zip opens the
 * archive and hands each source to zipSource, which collects the folders and files and writes them
 * through writeDir and writeFile. A failure in these steps travels back as false to zip, which
 * reports one error and closes the archive. An abort request is a flag with its own mutex, polled
 * between steps and cleared by the check that acts on it. The job queue has a second mutex, held
 * for a whole run.
 */
#include "misc/CZipper.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include "fs/CDirIterator.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "threading/logging/CLogStream.h"
#include "threading/threads/CBasicThread.h"

namespace {

// The entry name of path inside an archive whose entries are relative to
// base; empty, after a log line, when path does not lie below base. Entry
// names separate folders with '/' only, but many readers take '\' for a
// separator too: a '\' in a name (an ordinary character on Linux) is
// stored as '_', so that no entry can point outside the folder it is
// extracted into.
QString entryName(const CPath &path, const CPath &base, bool folder)
{
    // The base itself is refused as well, since its relative name would be empty.
    if (!path.isSubPath(base, Qt::CaseSensitive) || path == base) {
        ZQ_CRITICAL << "entry refused, it would not lie inside its folder:" << path.toString() << base.toString();
        return QString();
    }
    QString name = path.getRelativePath(base).toString();
    if (name.contains(QLatin1Char('\\'))) {
        ZQ_WARNING << "a name holds '\\', stored with '_' in its place:" << path.toString();
        name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    }
    // A trailing '/' marks a folder entry in a zip: with base /data, the folder /data/docs becomes
    // "docs/".
    return folder ? name + QLatin1Char('/') : name;
}

} // namespace

CZipper::CZipper(QObject *parent) : QObject(parent)
{
}

CZipper::~CZipper() = default;

bool CZipper::zip(const CPath &source, const CPath &target, bool append)
{
    return zip(QList<CPath>() << source, target, append);
}

bool CZipper::zip(const QList<CPath> &sources, const CPath &target, bool append)
{
    // An empty list fails without any signal.
    if (sources.isEmpty())
        return false;

    const CFileInfo targetInfo(target);
    // Appending needs an existing target and creating needs a free one, so an existing archive is
    // not overwritten by mistake. A folder is refused in both cases.
    if (append != targetInfo.exists() || targetInfo.isDir()) {
        emit error(0);
        return false;
    }

    emit zipStarted();
    QuaZip archive(target.toString());
    if (!archive.open(append ? QuaZip::mdAdd : QuaZip::mdCreate)) {
        ZQ_CRITICAL << QStringLiteral("failed to %1 zip target:").arg(append ? QStringLiteral("open")
                                                                            : QStringLiteral("create"))
                    << target.toString() << archive.getZipError();
        emit error(0);
        return false;
    }

    for (const CPath &source : sources) {
        if (!zipSource(source, &archive))
            return failAndClose(&archive);
    }

    emit zipFinished();
    // Closing writes the archive's central directory, so the error code is read only after it.
    archive.close();
    return archive.getZipError() == UNZ_OK;
}

bool CZipper::zipSource(const CPath &source, QuaZip *archive)
{
    const CFileInfo sourceInfo(source);
    // A bare root has no parent that entry names could be relative to.
    if (source.isRootOnly() || !sourceInfo.exists() || !checkAborted())
        return false;

    const CPath sourcePath = CPath::fromLocalPath(sourceInfo.absoluteFilePath());
    // Names are relative to the parent, so they begin with the source's own name: /data/docs/a.txt
    // is stored as "docs/a.txt" when /data/docs is the source.
    const CPath base = sourcePath.getParent();
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    if (sourceInfo.isDir()) {
        // Listing the source folder itself gives it an entry even when it is empty.
        folders << sourceInfo;
        CDirIterator iterator(sourcePath,
                              QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks
                                  | QDir::NoDotAndDotDot,
                              QDirIterator::Subdirectories);
        qint64 totalSize = 0;
        iterator.sumSizes(folders, files, totalSize);
    } else {
        files << sourceInfo;
    }
    // Scanning a large tree can take long, so an abort is looked for again before writing.
    if (!checkAborted())
        return false;

    const quint32 total = quint32(folders.size() + files.size());
    // Counts folders and files together and starts again at 1 for each source.
    quint32 actual = 1;
    for (const CFileInfo &folder : folders) {
        const QString name = entryName(CPath::fromLocalPath(folder.absoluteFilePath()), base, true);
        // A refused name fails the whole source; the entry is not skipped.
        if (name.isEmpty() || !writeDir(archive, QuaZipNewInfo(name)))
            return false;
        emit zipProgress(total, actual++, 0, folder.fileName());
    }
    for (const CFileInfo &file : files) {
        const CPath path = CPath::fromLocalPath(file.absoluteFilePath());
        const QString name = entryName(path, base, false);
        CFile input(path);
        if (name.isEmpty() || !writeFile(&input, archive, QuaZipNewInfo(name)))
            return false;
        emit zipProgress(total, actual++, file.size(), path.toString());
    }
    return true;
}

bool CZipper::failAndClose(QuaZip *archive)
{
    // Every failure after the archive was opened ends here, so the error is emitted once.
    emit error(0);
    archive->close();
    return false;
}

bool CZipper::writeDir(QuaZip *archive, const QuaZipNewInfo &info)
{
    if (!archive || !checkAborted())
        return false;
    // Opening and closing an entry without writing data stores an empty one; the '/' at the end of
    // its name makes it a folder.
    QuaZipFile entry(archive);
    if (!entry.open(QIODevice::WriteOnly, info)) {
        ZQ_CRITICAL << "failed to open zip" << entry.getZipError();
        return false;
    }
    if (entry.getZipError() != UNZ_OK) {
        ZQ_CRITICAL << "error writing dir info:" << entry.getZipError();
        return false;
    }
    entry.close();
    return true;
}

bool CZipper::writeFile(QFile *source, QuaZip *archive, const QuaZipNewInfo &info)
{
    if (!archive || !source || !checkAborted())
        return false;
    // On the early returns below, the destructors of the entry and of the caller's file object do
    // the closing.
    if (!source->open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "failed to open file:" << source->fileName() << source->errorString();
        return false;
    }
    QuaZipFile entry(archive);
    if (!entry.open(QIODevice::WriteOnly, info)) {
        ZQ_CRITICAL << "failed to open zip" << entry.getZipError();
        return false;
    }

    const qint64 chunkSize = qMin(source->size(), ChunkSize);
    while (!source->atEnd()) {
        if (!checkAborted())
            return false;
        // Asks for at least one byte: a file that reports size 0 but still has data would
        // otherwise yield an empty chunk and end the loop.
        const QByteArray chunk = source->read(qMax<qint64>(chunkSize, 1));
        // An empty chunk can mean a failed read or the end of the file; the error code tells them
        // apart.
        if (chunk.isEmpty() && source->error() != QFileDevice::NoError) {
            ZQ_CRITICAL << "failed to read:" << source->fileName() << source->errorString();
            return false;
        }
        if (chunk.isEmpty())
            break;
        if (entry.write(chunk) != chunk.size()) {
            ZQ_CRITICAL << "failed to write:" << info.name << entry.getZipError();
            return false;
        }
    }

    if (entry.getZipError() != UNZ_OK) {
        ZQ_CRITICAL << "error zipping file:" << entry.getZipError();
        return false;
    }
    // Closing the entry finishes its compressed data, so the error code is checked once more
    // afterwards.
    entry.close();
    source->close();
    return entry.getZipError() == UNZ_OK;
}

void CZipper::abort()
{
    // Only sets the flag. A running zip notices it at its next check, in a large file between two
    // chunks. A request made while nothing runs stays set and stops the next run.
    QMutexLocker locker(&m_AbortMutex);
    m_AbortRequested = true;
}

bool CZipper::isAbortRequested() const
{
    QMutexLocker locker(&m_AbortMutex);
    if (m_AbortRequested)
        return true;
    // A worker thread that is shutting down counts as an abort request. Outside such a thread the
    // pointer is null and the flag alone decides.
    const CBasicThread *thread = CBasicThread::currentBasicThread();
    return thread
        && (thread->getState() == CBasicThread::eExiting || thread->getState() == CBasicThread::eFinished);
}

bool CZipper::checkAborted()
{
    // True means go on. The mutex is taken below only after isAbortRequested has released it.
    if (!isAbortRequested())
        return true;
    ZQ_CRITICAL << "aborting ...";
    {
        QMutexLocker locker(&m_AbortMutex);
        // Clearing the flag lets the object be used again. The state of an exiting thread is not
        // cleared, so later checks there still fail.
        m_AbortRequested = false;
    }
    // Every check runs inside zip, whose failure reports the error once.
    return false;
}

void CZipper::addZipJob(const CPath &source, const CPath &target)
{
    QMutexLocker locker(&m_JobMutex);
    m_ZipJobs.insert(source, target);
}

int CZipper::zipJobCount() const
{
    QMutexLocker locker(&m_JobMutex);
    return m_ZipJobs.size();
}

void CZipper::processZipJobs()
{
    // Held until the run ends, so the queue cannot change under the iterator. Another thread
    // calling addZipJob or zipJobCount waits that long.
    QMutexLocker locker(&m_JobMutex);
    emit jobsStarted();
    if (m_ZipJobs.isEmpty()) {
        ZQ_WARNING << "nothing to do ..";
        emit jobsFinished();
        return;
    }
    for (auto job = m_ZipJobs.begin(); job != m_ZipJobs.end();) {
        // An abort between jobs leaves the remaining ones queued and returns without jobsFinished.
        if (isAbortRequested()) {
            {
                QMutexLocker abortLocker(&m_AbortMutex);
                m_AbortRequested = false;
            }
            ZQ_CRITICAL << "aborting ...";
            return;
        }
        const CPath source = job.key();
        const CPath target = job.value();
        if (!CFileInfo(source).exists()) {
            // A source that no longer exists is dropped from the queue and not treated as a
            // failure.
            job = m_ZipJobs.erase(job);
            continue;
        }
        // A finished job leaves the queue, so a later call does not add the
        // same entries to the archive again.
        if (zip(source, target, CFileInfo(target).exists())) {
            job = m_ZipJobs.erase(job);
        } else {
            ZQ_CRITICAL << "failed to zip:" << source.toString() << target.toString();
            // A failed job stays queued for a later call, and the run goes on with the next one.
            ++job;
        }
    }
    // Also emitted when some jobs failed; zipJobCount then tells how many are left.
    emit jobsFinished();
}
