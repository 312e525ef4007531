#pragma once

#include <QDirIterator>
#include <QList>
#include <QStringList>

#include "fs/CFileInfo.h"
#include "misc/CPath.h"

// Walks a folder (and, when asked, the folders below it) given as a CPath.
// The entries are caching file information: kinds come from the directory
// entries, and the first question needing more (a size) costs one statx,
// the only system call per entry that sumSizes makes.
class CDirIterator : public QDirIterator
{
public:
    CDirIterator(const CPath &path, QDir::Filters filters,
                 QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    CDirIterator(const CPath &path, const QStringList &nameFilters, QDir::Filters filters,
                 QDirIterator::IteratorFlags flags = QDirIterator::NoIteratorFlags);
    virtual ~CDirIterator();

    CFileInfo fileInfo() const;

    // Walks every remaining entry: folders go to the first list, everything
    // else to the second with its size added to totalSize (set to 0 first).
    // Before each step the running thread may process its events and is asked
    // whether to go on; false when the walk stopped early.
    bool sumSizes(QList<CFileInfo> &folders, QList<CFileInfo> &files, qint64 &totalSize);
};
