#pragma once

#include <QCache>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "kernel/CSingleton.h"
#include "misc/CPath.h"

// The GUI's copies of recently used file rows and version rows by id, and of
// file information by path, so that painting a row costs hash lookups only.
// Every entry costs 1. Callers that cache rows while they build the tree
// pass the number of rows the tree shows; the row caches then keep room for
// all of them plus 1000 (versions: twice that plus 1000). GUI thread only.
class CGuiItemCache : public CSingleton<CGuiItemCache>
{
public:
    CGuiItemCache();
    ~CGuiItemCache() override;

    CDBFile getFile(quint32 fileID, bool load = true);
    CDBVersion getVersion(quint32 versionID, bool load = true);
    // The version the GUI shows for a file: the one in the Space folder, else
    // the current one, else (loading) the newest; null for a directory.
    CDBVersion getCurrentVersion(const CDBFile &file, bool load = true);

    void insertFile(const CDBFile &file, int neededSize = 0);
    void insertVersion(const CDBVersion &version);
    void insertVersions(const QList<CDBVersion> &versions);
    void insertFileInfo(const CFileInfo &info);
    // A cached copy, else read from the file system and cached; an empty path
    // gives an empty CFileInfo and caches nothing.
    CFileInfo getFileInfo(const CPath &path);
    // Refreshes a cached entry in place; false when none is cached.
    bool refreshFileInfo(const CPath &path);

    int maxFileCount() const { return m_Files.maxCost(); }
    int maxVersionCount() const { return m_Versions.maxCost(); }
    int fileCount() const { return m_Files.size(); }
    int versionCount() const { return m_Versions.size(); }
    bool hasFile(quint32 fileID) const { return m_Files.contains(fileID); }
    bool hasVersion(quint32 versionID) const { return m_Versions.contains(versionID); }
    bool hasFileInfo(const CPath &path) const { return m_FileInfos.contains(path); }
    void clear();

private:
    QCache<quint32, CDBFile> m_Files;
    QCache<quint32, CDBVersion> m_Versions;
    QCache<CPath, CFileInfo> m_FileInfos;
};

CGuiItemCache *sGuiItemCache();
