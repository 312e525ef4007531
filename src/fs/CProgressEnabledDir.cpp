/*
 * Measures progress against a set of absolute paths. prepare walks the folder and fills the set
 * and the total; processingPath then takes out each path as it is handled and emits the new count.
 * Without a prior prepare the total is 0.
 */
#include "fs/CProgressEnabledDir.h"

#include <QRegExp>

#include "fs/CDirIterator.h"
#include "threading/logging/CLogStream.h"

CProgressEnabledDir::CProgressEnabledDir(const CPath &path)
    : QObject(nullptr)
    , CDir(path)
{
}

CProgressEnabledDir::~CProgressEnabledDir() = default;

qint64 CProgressEnabledDir::prepare(const QStringList &nameFilters, QDir::Filters filters, bool recursive)
{
    CDirIterator iterator(CPath::fromLocalPath(absolutePath()), filters,
                          recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QList<CFileInfo> folders;
    QList<CFileInfo> files;
    qint64 size = 0;
    // An interrupted walk leaves no old paths or total behind, and -1 keeps it apart from a match
    // of 0 bytes.
    if (!iterator.sumSizes(folders, files, size)) {
        m_Pending.clear();
        m_Total = 0;
        return -1;
    }

    QList<QRegExp> expressions;
    const QStringList patterns = nameFilters.isEmpty() ? QStringList(QStringLiteral("*")) : nameFilters;
    for (const QString &pattern : patterns)
        expressions.append(QRegExp(pattern, Qt::CaseInsensitive, QRegExp::Wildcard));

    m_Pending.clear();
    const auto collect = [&](const QList<CFileInfo> &entries, bool areFiles) {
        for (const CFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            bool matches = false;
            // The pattern need not cover the whole path: "*.txt" also matches "/x/a.txt.bak".
            for (const QRegExp &expression : expressions)
                matches = matches || expression.indexIn(path) >= 0;
            // The size starts as the sum of all files and loses the unmatched ones: files of 10,
            // 20 and 30 bytes with the second unmatched give 40.
            if (matches)
                m_Pending.insert(path);
            else if (areFiles) // only files were counted in the size
                size -= entry.size();
        }
    };
    collect(files, true);
    collect(folders, false);

    ZQ_ASSERT(size >= 0);
    m_Total = m_Pending.size();
    return size;
}

void CProgressEnabledDir::processingPath(const QString &path)
{
    // With 5 paths in total and 2 left after this removal, the signal carries 3 and 5. A path not
    // in the set leaves the count as it was.
    m_Pending.remove(path);
    emit progress(m_Total - m_Pending.size(), m_Total, path);
}
