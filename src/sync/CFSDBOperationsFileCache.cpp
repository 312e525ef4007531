// The Space file cache: local copies that left the Space folder are parked
// there under their version's global id, so that a later restore of the
// same version needs no download. A copy that cannot be parked is removed
// with the same care.

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpacePhaseUtils.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "misc/GlobalIDName.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "sync/FSDBExit.h"
#include "threading/logging/CLogStream.h"

#include <QDirIterator>
#include <sys/stat.h>

namespace {

// A copy on its way out of the folder: ".removing-<version id>-<unique
// id>.korvalink", a name the ignore filter hides from scans and the watcher.
const QString AsidePrefix = QStringLiteral(".removing-");
const QString AsideSuffix = QStringLiteral(".korvalink");

QString asideNameOf(const CDBVersion &version)
{
    const QString unique = QString::fromLatin1(CGlobalIDGenerator::instance()->createGlobalID());
    const QString versionID = QString::fromLatin1(version.getGlobalID());
    if (!isGlobalIDName(versionID))
        return AsidePrefix + unique + AsideSuffix;
    return AsidePrefix + versionID + QLatin1Char('-') + unique + AsideSuffix;
}

bool isAsideName(const QString &name)
{
    return name.startsWith(AsidePrefix) && name.endsWith(AsideSuffix)
        && name.size() > AsidePrefix.size() + AsideSuffix.size();
}

// The version global id an aside name carries; empty for one made before
// names carried it.
QByteArray versionIDOfAside(const QString &name)
{
    const QStringList ids = name.mid(AsidePrefix.size(), name.size() - AsidePrefix.size() - AsideSuffix.size())
                                .split(QLatin1Char('-'));
    if (ids.size() != 2 || !isGlobalIDName(ids.first()))
        return QByteArray();
    return ids.first().toLatin1();
}

bool isRegularFile(const CPath &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path.toString()).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

bool isTaken(const CPath &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path.toString()).constData(), &status) == 0;
}

// Moves a file to "<base>_copy_<n>.<suffix>" of name in its folder, the
// first such name that is free; the rename never replaces.
bool keepAsCopy(const CPath &file, const QString &name, CPath &kept)
{
    const CPath named = file.getParent().childPath(name);
    const QString base = named.getBaseName();
    const QString suffix = named.getCompleteSuffix();
    for (int counter = 2; counter < 10000; ++counter) {
        QString candidate = QStringLiteral("%1_copy_%2").arg(base).arg(counter);
        if (!suffix.isEmpty())
            candidate += QLatin1Char('.') + suffix;
        kept = file.getParent().childPath(candidate);
        if (!isTaken(kept) && CFile::rename(file, kept))
            return true;
    }
    return false;
}

std::function<void(const CPath &)> &parkedHook()
{
    static std::function<void(const CPath &)> hook;
    return hook;
}

// Moves a copy back to the place it was moved from. Something that took the
// place meanwhile moves to a name of its own and both stay.
void moveBack(const CPath &moved, const CPath &path)
{
    if (CFile::rename(moved, path))
        return;
    CPath kept;
    if (CSpacePhaseUtils::renameFileToBackup(path, kept) && CFile::rename(moved, path))
        return;
    ZQ_CRITICAL << "a copy could not be moved back, it stays at" << moved.toString();
}

} // namespace

void CFSDBOperations::setParkedHook(const std::function<void(const CPath &)> &hook)
{
    parkedHook() = hook;
}

bool CFSDBOperations::parkInSpaceFileCache(const CPath &path, const CDBFile &file, const CDBVersion &version,
                                           bool *changed)
{
    *changed = false;
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    if (!cache || !cache->storeVersion(path, version.getGlobalID()))
        return false;
    const CPath parked = cache->getVersionPath(version.getGlobalID());
    if (parkedHook())
        parkedHook()(parked);
    if (isUntouchedVersion(parked, file, version))
        return true;
    ZQ_LOG << "the file was in use or written to while it was parked, it goes back:" << path.toString();
    unparkChangedCopy(parked, path);
    *changed = true;
    return false;
}

bool CFSDBOperations::isUntouchedVersion(const CPath &movedTo, const CDBFile &file, const CDBVersion &version)
{
    // A program that opened the file before the move still writes into the
    // moved copy; none can open it by its new name. So once nobody has it
    // open, what it holds is final: it is checked against the version then.
    {
        CFile probe(movedTo);
        if (!probe.canLockExclusive())
            return false;
    }
    const CFileRecord copy = CFileRecord::fromFileSystem(CFileInfo(movedTo));
    const CFileRecord rows = CFileRecord::fromVersionRow(file, version, m_Space->getSpaceVolumeInfo());
    bool ok = false;
    return CFileRecord::holdsVersion(copy, rows, &ok) && ok;
}

bool CFSDBOperations::removeUnparkedCopy(const CPath &path, const CDBFile &file, const CDBVersion &version)
{
    // Without a parked copy the edit of a program that saves in the moment
    // after the checks would be gone with the file: it is moved to a name no
    // program opens (and the ignore filter hides) first, and removed only
    // once it is still the version there.
    const CPath aside = path.getParent().childPath(asideNameOf(version));
    if (!CFile::rename(path, aside))
        FSDB_EXIT(Delay);
    if (parkedHook())
        parkedHook()(aside);
    if (!isUntouchedVersion(aside, file, version)) {
        ZQ_LOG << "the file was in use or written to while it was removed, it goes back:" << path.toString();
        moveBack(aside, path);
        FSDB_EXIT(Delay);
    }
    if (deleteFSFile(aside))
        return true;
    moveBack(aside, path);
    return false;
}

void CFSDBOperations::unparkChangedCopy(const CPath &parked, const CPath &path)
{
    CFile copy(parked);
    copy.setAttributes(copy.attributes() & ~CFSInfo::ReadOnly);
    moveBack(parked, path);
}

bool CFSDBOperations::copyFromSpaceFileCache(const CDBVersion &version, const CPath &target)
{
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    return cache && cache->hasVersion(version.getGlobalID()) && cache->copyVersion(version.getGlobalID(), target);
}

void CFSDBOperations::dropFromSpaceFileCache(const CDBVersion &version)
{
    CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(version.getSpaceID());
    if (cache)
        cache->dropVersion(version.getGlobalID());
}

// ---- copies a removal left behind -------------------------------------------------------

int CFSDBOperations::recoverRemovalLeftovers()
{
    if (!m_Space)
        return 0;
    const CPath root = m_Space->getSpaceRoot();
    const QFileInfo rootInfo(root.toString());
    if (root.isEmpty() || !rootInfo.isDir() || rootInfo.isSymLink())
        return 0;
    int recovered = 0;
    QList<CPath> folders { root };
    while (!folders.isEmpty()) {
        const CPath folder = folders.takeLast();
        QDirIterator it(folder.toString(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            const QFileInfo entry = it.fileInfo();
            const QString name = entry.fileName();
            if (entry.isSymLink())
                continue;
            if (entry.isDir()) {
                // The Space's own cache holds no copies of the folder.
                if (!(folder == root && name == CSpaceFileCache::BaseFolderName))
                    folders << folder.childPath(name);
            } else if (isAsideName(name) && recoverRemovalLeftover(folder.childPath(name))) {
                ++recovered;
            }
        }
    }
    if (recovered > 0)
        ZQ_INFO << "dealt with" << recovered << "copies a removal left behind in" << root.toString();
    return recovered;
}

bool CFSDBOperations::recoverRemovalLeftover(const CPath &aside)
{
    if (!m_Space || !isAsideName(aside.getName()) || !isRegularFile(aside))
        return false;
    bool ok = false;
    const QByteArray versionID = versionIDOfAside(aside.getName());
    const CDBVersion version = versionID.isEmpty() ? CDBVersion() : CDBVersion::getByGlobalID(versionID, &ok);
    CDBFile file;
    if (!version.isNull() && version.isValid() && version.getSpaceID() == m_Space->getSpaceID())
        file = CDBFile::getByID(version.getFileID(), &ok);
    const bool known = !file.isNull() && file.isValid() && !file.isDirectory();
    // Still the version, and nobody writes into it any more.
    const bool isVersion = known && isUntouchedVersion(aside, file, version);
    const CPath place = known ? aside.getParent().childPath(file.getName()) : CPath();
    CPath rowPlace;
    const bool rowHoldsIt = known && !file.isTrashed() && !file.isVirtual()
        && file.getCurrentVersionIDInFS() == version.getID() && buildEntryPath(file.getPath(), file.getName(), rowPlace)
        && rowPlace == place;
    // The step that set it aside never ended: the copy goes back where its
    // row says it is, and the step, run again, takes it out properly.
    if (isVersion && rowHoldsIt && !isTaken(place) && CFile::rename(aside, place)) {
        ZQ_INFO << "a copy a removal left behind went back to its place:" << place.toString();
        return true;
    }
    CDBVersion stored = version;
    if (isVersion && !stored.getResourceID().isEmpty() && checkVersionArchived(stored)) {
        if (CFile::remove(aside)) {
            ZQ_INFO << "a copy a removal left behind was removed, its version is stored:" << aside.toString();
            return true;
        }
        return false;
    }
    // An edit, or a copy of a version whose content is nowhere else: the
    // user gets it back as a file of its own, which the next scan records.
    CPath kept;
    if (!keepAsCopy(aside, known ? file.getName() : QStringLiteral("removed"), kept)) {
        ZQ_CRITICAL << "a copy a removal left behind could not be given back, it stays at" << aside.toString();
        return false;
    }
    ZQ_WARNING << "a copy a removal left behind is kept as" << kept.toString();
    return true;
}
