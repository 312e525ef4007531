#pragma once

#include <QDir>
#include <QStringList>

#include "fs/CFSInfo.h"
#include "fs/CFSLock.h"
#include "fs/CFileInfo.h"
#include "misc/CPath.h"

// The folder object: a QDir addressed by a CPath, with the lock and
// information parts of the folder, logged creation, removal and renaming,
// recursive removal and copying, and entry lists as CFileInfo values.
//
// Recursive operations call processingPath() before each entry they handle;
// CProgressEnabledDir turns that into progress signals.
class CDir : public CFSLock, public CFSInfo, public QDir
{
public:
    explicit CDir(const CPath &path = CPath());
    explicit CDir(const QString &path);
    explicit CDir(const QDir &dir);
    CDir(const CPath &path, const QString &nameFilter, QDir::SortFlags sort = QDir::SortFlags(QDir::Name | QDir::IgnoreCase),
         QDir::Filters filters = QDir::AllEntries);
    ~CDir() override;

    void setPath(const CPath &path);
    bool cd(const CPath &name);
    bool cdUp();

    bool mkdir(const CPath &name) const;
    bool mkpath(const CPath &path) const;
    bool rmdir(const CPath &name, bool recursive = false, bool force = false);
    bool rmpath(const CPath &path) const;
    // Never replaces an existing entry.
    bool rename(const CPath &oldName, const CPath &newName);
    // Deletes every entry inside the folder (the folder stays). Read-only
    // files are not made writable and so stay. Without force the first
    // failure ends it with false; with force it goes on and reports true.
    // A link to a folder is removed as a link, never followed. Names read
    // from the folders are used as they stand, and nothing outside the
    // folder is touched (this holds for every recursive operation here).
    bool removeContents(const CPath &folder, bool force = false);
    bool removeEntries(const QStringList &nameFilters, QDir::Filters filters);
    // Without force the target must not exist yet; with force it may, and
    // failures (such as files that exist already) are passed over. A target
    // inside the source is refused.
    bool copyRecursively(const CPath &source, const CPath &target, bool force = false);
    bool copyTo(const CPath &target, bool force = false);

    QStringList entryList(QDir::Filters filters = QDir::NoFilter, QDir::SortFlags sort = QDir::NoSort) const;
    QList<CFileInfo> entryInfoList(QDir::Filters filters = QDir::NoFilter, QDir::SortFlags sort = QDir::NoSort) const;
    // With exactNames the filters are whole names, not wildcards, compared
    // case-sensitively when the filters hold QDir::CaseSensitive.
    QStringList entryList(const QStringList &nameFilters, QDir::Filters filters = QDir::NoFilter,
                          QDir::SortFlags sort = QDir::NoSort, bool exactNames = false) const;
    QList<CFileInfo> entryInfoList(const QStringList &nameFilters, QDir::Filters filters = QDir::NoFilter,
                                   QDir::SortFlags sort = QDir::NoSort, bool exactNames = false) const;
    static QList<CFileInfo> drives();

    bool exists() const;
    bool exists(const CPath &name) const;
    bool existsCaseSensitive() const;
    bool existsCaseSensitive(const CPath &name) const;
    // Whether the folder or any folder below it holds an entry that passes.
    bool hasEntries(QDir::Filters filters = QDir::AllEntries) const;

protected:
    // Called before a recursive operation handles an entry.
    virtual void processingPath(const QString &path);

private:
    void updatePaths(const CPath &path);
    QFileInfoList workEntries(const QString &folder) const;
    bool removeEntry(const QFileInfo &entry, const CPath &path, bool force);
    QFileInfoList exactEntries(const QStringList &nameFilters, QDir::Filters filters, QDir::SortFlags sort) const;
};
