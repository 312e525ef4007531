#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CSpace;

// The parking place of one Space for the files of deleted and replaced
// versions: ".tmp$/current/<XX>/<VERSIONGLOBALID>" in the Space root, where
// <XX> is the first two characters of the version's global id, both in
// capitals. The ignore filter keeps ".tmp$" out of watching and scanning.
// A parked file is put back by a rename instead of being fetched again; when
// the Space has caught up with its server log, "current" is renamed to
// "invalid" (or "invalid_<n>") and removed later by the cleanup task.
//
// Version global ids come from other members' events: only the global-id
// form (30 to 32 letters and digits) becomes a path component; any other id
// is refused with a [Warning] and nothing is parked or restored.
//
// Every public operation but the folder accessors holds the cache's mutex
// for its whole run. Parking and restoring never replace an existing entry.
// The cache works only in real folders of this user inside the Space root:
// ".tmp$", "current" or a fan-out folder that is a symbolic link (or not the
// user's) is refused with a [Warning] and the Space's status flag
// SF_FileCacheRefused, so nothing outside the root is ever parked, renamed or
// removed. The flag goes once a file is parked again or the cache cleared.
// Call the cache without holding the Space's lock.
class CSpaceFileCache : public QObject, public CKernel
{
    Q_OBJECT

public:
    static const QString BaseFolderName;
    static const QString CurrentFolderName;
    static const QString InvalidFolderName;

    explicit CSpaceFileCache(CSpace *space);
    ~CSpaceFileCache() override;

    // ".tmp$" in the Space root; with create a missing folder is made.
    CPath getBaseFolder(bool create);
    // "current" in the base folder; with create the missing folders are made.
    CPath getCurrentFolder(bool create);
    // The fan-out folder of a version in "current" (not created); empty for
    // an id that is not of the global-id form.
    CPath getVersionFolder(const QByteArray &versionGlobalID);
    // The parked file of a version; empty for an id that is not of the
    // global-id form.
    CPath getVersionPath(const QByteArray &versionGlobalID);

    // Moves the source file into the cache, replacing an older parked copy
    // of the version with the same content, and takes its write bits. False
    // when the source is missing, the id refused, another content is parked
    // for the version, the older copy cannot be removed or the move fails:
    // the caller then keeps the file.
    bool storeVersion(const CPath &source, const QByteArray &versionGlobalID);
    // With nothing at the target, moves the parked file there (it comes back
    // without write bits; the caller sets the attributes it wants). With a
    // file at the target, answers whether both have the same size and MD5;
    // the parked file stays. A folder at the target is refused.
    bool restoreVersion(const QByteArray &versionGlobalID, const CPath &target);
    bool hasVersion(const QByteArray &versionGlobalID);
    // Copies the parked file to a free target (with its write bits back);
    // the parked file stays until dropVersion.
    bool copyVersion(const QByteArray &versionGlobalID, const CPath &target);
    // Removes the parked file of a version once its copy is in place.
    bool dropVersion(const QByteArray &versionGlobalID);

    // Renames "current" to the first free name of "invalid", "invalid_1",
    // "invalid_2", ...; true also when there is no "current".
    bool invalidate();
    // Removes the "invalid*" folders, and ".tmp$" when nothing is left in
    // it; a "current" made after the invalidation stays.
    bool cleanup();
    // Removes "current" and the "invalid*" folders, and ".tmp$" when nothing
    // else is in it (restores pass through it too); true when there is none.
    bool clear();
    // Removes the "restore-<id>" files a restore cut short left in ".tmp$"
    // (regular files of that name only, never through a link); run when the
    // Space starts, before any restore. The number removed.
    int removeStaleRestores();

private:
    CPath spaceRoot() const;
    // The folder when it is a real folder of this user, or missing (made
    // with create); empty, with a [Warning], for a link or anything else.
    CPath cacheFolder(const CPath &folder, bool create);
    // Logs the refused folder and sets the Space's status.
    void refuse(const CPath &folder);
    // Clears that status after an operation that needed every folder.
    void workedAgain();
    bool acceptID(const QByteArray &versionGlobalID, const char *operation) const;
    CPath versionFolderOf(const CPath &currentFolder, const QByteArray &versionGlobalID) const;
    // Removes a folder of the cache with everything in it, parked read-only
    // files included.
    static bool removeTree(const CPath &folder);
    // The folders of the base folder named by the patterns; links are none.
    static QStringList ownFolders(const CPath &base, const QStringList &patterns);
    static bool removeFolders(const CPath &base, const QStringList &names);
    static bool removeBaseIfEmpty(const CPath &base);
    static bool makeFileParked(const CPath &file);
    // Two regular files of the same size and MD5.
    static bool sameContent(const CPath &a, const CPath &b);

    CSpace *m_Space;
    QMutex m_Mutex;
};
