/*
 * Adapts QDirIterator to CPath and CFileInfo and adds a walk that sorts entries into folders and
 * files while summing sizes. The walk continues from the iterator's current position and uses it
 * up.
 */
#include "fs/CDirIterator.h"

#include "threading/threads/CBasicThread.h"

CDirIterator::CDirIterator(const CPath &path, QDir::Filters filters, QDirIterator::IteratorFlags flags)
    : QDirIterator(path.toString(), filters, flags)
{
}

CDirIterator::CDirIterator(const CPath &path, const QStringList &nameFilters, QDir::Filters filters,
                           QDirIterator::IteratorFlags flags)
    : QDirIterator(path.toString(), nameFilters, filters, flags)
{
}

CDirIterator::~CDirIterator() = default;

CFileInfo CDirIterator::fileInfo() const
{
    return CFileInfo(QDirIterator::fileInfo());
}

bool CDirIterator::sumSizes(QList<CFileInfo> &folders, QList<CFileInfo> &files, qint64 &totalSize)
{
    totalSize = 0;
    while (hasNext()) {
        // Asked before next(), so no entry is taken and then dropped. After an early stop the
        // lists and the total hold what was walked so far.
        if (!CBasicThread::shouldContinue())
            return false;
        next();
        const CFileInfo info = fileInfo();
        if (info.isDir()) {
            // Both lists are only appended to, so entries the caller already had in them stay,
            // unlike the total.
            folders.append(info);
        } else {
            files.append(info);
            totalSize += info.size();
        }
    }
    return true;
}
