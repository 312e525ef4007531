/*
 * Keeps file rows, version rows and file information in three least-recently-used caches for the
 * GUI. Lookups return copies, because the cache owns its objects and may delete them at a later
 * insert. On a miss, rows are loaded from the database if the caller allows it, and stored for the
 * next call. Failed loads return a null object and are not stored, so the next call asks the
 * database again.
 */
#include "ZQ2DataModules/CGuiItemCache.h"

#include "threading/logging/CLogStream.h"

namespace {
constexpr int InitialRowCount = 1000;
constexpr int InitialFileInfoCount = 100;
} // namespace

CGuiItemCache *sGuiItemCache()
{
    return CGuiItemCache::instance();
}

CGuiItemCache::CGuiItemCache()
    : m_Files(InitialRowCount)
    , m_Versions(InitialRowCount)
    , m_FileInfos(InitialFileInfoCount)
{
}

CGuiItemCache::~CGuiItemCache()
{
    clear();
}

void CGuiItemCache::clear()
{
    m_Files.clear();
    m_Versions.clear();
    m_FileInfos.clear();
}

CDBFile CGuiItemCache::getFile(quint32 fileID, bool load)
{
    if (fileID == 0)
        return CDBFile();
    if (CDBFile *cached = m_Files.object(fileID))
        return *cached;
    if (!load)
        return CDBFile();
    bool ok = false;
    const CDBFile file = CDBFile::getByID(fileID, &ok);
    if (!ok || file.isNull() || !file.isValid())
        return CDBFile();
    insertFile(file, 0);
    return file;
}

CDBVersion CGuiItemCache::getVersion(quint32 versionID, bool load)
{
    if (versionID == 0)
        return CDBVersion();
    if (CDBVersion *cached = m_Versions.object(versionID))
        return *cached;
    if (!load)
        return CDBVersion();
    bool ok = false;
    const CDBVersion version = CDBVersion::getByID(versionID, &ok);
    if (!ok || version.isNull() || !version.isValid())
        return CDBVersion();
    insertVersion(version);
    return version;
}

// The first non-zero ID decides: if its version can't be found, the result is null and the next
// source is not tried. The query for the file's current version runs just when both IDs are 0 and
// loading is allowed.
CDBVersion CGuiItemCache::getCurrentVersion(const CDBFile &file, bool load)
{
    if (file.isDirectory()) {
        ZQ_ASSERT(false);
        return CDBVersion();
    }
    if (file.getCurrentVersionIDInFS() != 0)
        return getVersion(file.getCurrentVersionIDInFS(), load);
    if (file.getCurrentVersionID() != 0)
        return getVersion(file.getCurrentVersionID(), load);
    if (!load || file.getID() == 0)
        return CDBVersion();
    bool ok = false;
    const CDBVersion version = CDBVersion::getCurrentOfFile(file.getID(), &ok);
    if (!ok || version.isNull() || !version.isValid())
        return CDBVersion();
    insertVersion(version);
    return version;
}

void CGuiItemCache::insertFile(const CDBFile &file, int neededSize)
{
    // Grows the limits with spare room, so that they don't change at each added row. With the
    // initial limit of 1000, a needed size of 1500 sets 2500 file rows and 4000 version rows; a
    // later 2000 then changes nothing. The limits don't shrink again, not even in clear().
    if (neededSize > m_Files.maxCost()) {
        // QCache::setMaxCost trims to the new maximum itself.
        m_Files.setMaxCost(neededSize + InitialRowCount);
        m_Versions.setMaxCost(2 * neededSize + InitialRowCount);
    }
    // The cache takes ownership of the copy and deletes an older one with the same ID.
    m_Files.insert(file.getID(), new CDBFile(file), 1);
}

void CGuiItemCache::insertVersion(const CDBVersion &version)
{
    m_Versions.insert(version.getID(), new CDBVersion(version), 1);
}

void CGuiItemCache::insertVersions(const QList<CDBVersion> &versions)
{
    for (const CDBVersion &version : versions)
        insertVersion(version);
}

void CGuiItemCache::insertFileInfo(const CFileInfo &info)
{
    m_FileInfos.insert(CPath(info.filePath()), new CFileInfo(info), 1);
}

CFileInfo CGuiItemCache::getFileInfo(const CPath &path)
{
    if (path.isEmpty())
        return CFileInfo();
    if (CFileInfo *cached = m_FileInfos.object(path))
        return *cached;
    // The result is cached even if nothing exists at the path, so a file created later shows up
    // after refreshFileInfo, a new insert or an eviction.
    CFileInfo info(path);
    m_FileInfos.insert(path, new CFileInfo(info), 1);
    return info;
}

bool CGuiItemCache::refreshFileInfo(const CPath &path)
{
    CFileInfo *cached = m_FileInfos.object(path);
    if (!cached)
        return false;
    // Changes the cached object itself; copies handed out earlier by getFileInfo are separate
    // objects.
    cached->refresh();
    return true;
}
