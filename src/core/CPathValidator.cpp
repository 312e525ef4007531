/*
 * Decides whether a name and a folder can be used for a Space or a related folder. The validate
 * methods chain single checks with &&, so the first one that fails stores its sentence through
 * fail and the rest do not run. Path comparisons go through samePath and isInside, which look at
 * the paths as written and then with links resolved. Masks of Compare bits select which relations
 * to existing Spaces and reserved folders are refused. The volume check looks at the deepest
 * existing folder and writes short-lived temporary files there.
 */
#include "core/CPathValidator.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "fs/CFSFilter.h"
#include "fs/CFSInfo.h"
#include "fs/CFSVolumeInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CSpacePathBudget.h"

namespace {

// Appended to the Space path in checkPathLength, so that a path passes only if an entry of this
// length still fits below it.
const QString ProbeName = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA_12345AA");
// QTemporaryFile replaces the X characters with a unique part, so the probe does not hit an
// existing file.
const QString TemporaryTemplate = QStringLiteral("_temp.XXXXXX");

// Exact letter case, with a look into the parent folder when the file
// system cannot tell.
bool existsByExactCase(const CPath &path, bool *isFolder = nullptr)
{
    // existsCS reports through ok whether it could answer at all; its result counts only when ok
    // is true.
    bool ok = false;
    bool folder = false;
    bool exists = CFSInfo(path).existsCS(&ok, &folder);
    if (!ok) {
        const QFileInfo info(path.toString());
        // On a file system that ignores case, exists() also accepts "docs" for a folder stored as
        // "Docs". The listing gives names as stored and contains() compares them exactly. Hidden
        // and system entries must be listed too, or an existing dot file would seem absent. Only
        // the last path element is compared this way.
        exists = info.exists() && QDir(info.absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).contains(info.fileName());
        folder = exists && info.isDir();
    }
    if (isFolder)
        *isFolder = folder;
    return exists;
}

// The path with "." and ".." resolved and the links of its deepest existing
// folder followed; the part below that folder is kept as written.
CPath resolvedPath(const CPath &path)
{
    if (path.isEmpty())
        return path;
    // Walks up until a folder exists, collecting the missing names in rest. With /data/link
    // pointing to /srv and nothing below it, /data/link/new/x puts x and then new in front of
    // rest, resolves /data/link to /srv and returns /srv/new/x.
    QString existing = QDir::cleanPath(path.toString());
    QStringList rest;
    while (!existing.isEmpty()) {
        // canonicalFilePath is empty for a path that does not exist, which is what sends the loop
        // one level up.
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            QString joined = canonical;
            for (const QString &component : qAsConst(rest)) {
                // The root already ends with a slash; without this test the result would start
                // with "//".
                if (!joined.endsWith(QLatin1Char('/')))
                    joined += QLatin1Char('/');
                joined += component;
            }
            return CPath::fromLocalPath(joined);
        }
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        // A relative name with no slash left has no parent to try, so the path is returned
        // unchanged.
        if (slash < 0)
            break;
        rest.prepend(existing.mid(slash + 1));
        // "/name" goes on to "/", and "/" itself goes on to an empty string, which ends the loop
        // instead of trying the root for ever.
        existing = slash == 0 ? (existing.size() > 1 ? QStringLiteral("/") : QString()) : existing.left(slash);
    }
    return path;
}

// Compared as written (in any letter case) and with links resolved, so that
// neither a link nor ".." hides one folder behind another name.
bool isInside(const CPath &inner, const CPath &outer)
{
    // An empty path is neither inside nor around anything, so a folder that is not set cannot
    // cause a match.
    if (inner.isEmpty() || outer.isEmpty())
        return false;
    return inner.isSubPath(outer, Qt::CaseInsensitive)
        || resolvedPath(inner).isSubPath(resolvedPath(outer), Qt::CaseInsensitive);
}

// Compares the written text first, which needs no disk access, and resolves links only if that
// differs. Two empty paths are equal; one empty path equals no other.
bool samePath(const CPath &a, const CPath &b)
{
    if (a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    return resolvedPath(a).toString().compare(resolvedPath(b).toString(), Qt::CaseInsensitive) == 0;
}

// The listed values each fit in one UTF-16 unit, so a name can be tested unit by unit without
// joining surrogate pairs.
bool isDirectionControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Line and paragraph separators, and characters drawn as nothing.
bool isInvisibleOrBreak(char16_t c)
{
    return c == 0x0085 || c == 0x2028 || c == 0x2029 || c == 0x200B || c == 0xFEFF || c == 0x00AD || c == 0x034F
        || c == 0x180E || (c >= 0x2060 && c <= 0x2064);
}

// A lone "/" counts as not set; taken as a real folder, it would contain nearly every path and
// refuse them.
bool isSetPath(const QString &text)
{
    return !text.isEmpty() && text != QLatin1String("/");
}

} // namespace

CPathValidator::CPathValidator(const CPath &spacePath)
    : m_ParentFolder(spacePath.getParent())
    , m_SpaceName(spacePath.getLastElement())
    , m_SpacePath(spacePath)
{
}

// An empty name leaves the whole path empty instead of falling back to the parent folder. Several
// path checks pass on an empty path, so it is checkName that refuses this case.
CPathValidator::CPathValidator(const CPath &parentFolder, const QString &spaceName)
    : m_ParentFolder(parentFolder)
    , m_SpaceName(spaceName)
    , m_SpacePath(spaceName.isEmpty() ? CPath() : parentFolder + CPath(spaceName))
{
}

// Returns false so that a check can end with "return fail(...)". A later success does not clear
// the text, so the message has meaning only after a check returned false.
bool CPathValidator::fail(const QString &text)
{
    m_ErrorMessage = text;
    return false;
}

// A phase missing from this list is left out of the path comparisons in checkExistingSpaces and
// getTargetPathState, so a newly added phase with a live root must be listed here.
bool CPathValidator::isPathTestPhase(int phase)
{
    switch (phase) {
    case CSpace::P_INIT_JOIN:
    case CSpace::P_INIT_RECOVER:
    case CSpace::P_JOINING:
    case CSpace::P_RECOVERING:
    case CSpace::P_ACTIVE:
    case CSpace::P_RECOVER_DELINFS:
    case CSpace::P_RECOVER_BACKUPFS:
    case CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS:
    case CSpace::P_UNPURGING_SPACE_IN_FS:
    case CSpace::P_UNPURGING_SPACE_FROM_BACKUP:
        return true;
    default:
        return false;
    }
}

// The mask 15 is 1 + 2 + 4 + 8, all Compare bits. checkVolume stands last because it creates files
// on the disk, which should happen only once the other checks have passed.
bool CPathValidator::validate(quint32 excludeSpaceID, bool checkFolderToo)
{
    return checkName() && checkPathLength() && checkSpaceRootLength() && checkNotLinked()
        && checkExistingSpaces(excludeSpaceID, 15) && (!checkFolderToo || checkFolder())
        && checkReservedFolders({}, 15) && checkVolume();
}

// ContainsOther is missing from the mask for existing Spaces, so a parent folder that already
// holds Spaces passes, while one at or inside a Space root is refused.
bool CPathValidator::validateParentPath()
{
    return checkPathLength() && checkExistingSpaces(0, InsideOther | SamePath)
        && checkReservedFolders({ SettingID::SpacesPath, SettingID::BackupPath }, SameName | InsideOther)
        && checkVolume();
}

bool CPathValidator::validateSpaceRoot(quint32 excludeSpaceID)
{
    if (m_SpacePath.isEmpty())
        return fail(tr("Invalid Space name.", "SPACEFOLDER"));
    const CPath spaces = sSettings()->getPath(SettingID::SpacesPath);
    // Refuses a folder above the Spaces folder: with /home/u/Spaces as the standard path, /home/u
    // is refused here. The Spaces folder itself is caught in checkReservedFolders, and a folder
    // below it passes both.
    if (isInside(spaces, m_SpacePath))
        return fail(tr("The Space folder is currently reserved as the standard path for your Spaces.", "SPACEFOLDER"));
    return checkExistingSpaces(excludeSpaceID, SamePath | InsideOther | ContainsOther)
        && checkReservedFolders({}, SamePath | ContainsOther);
}

// Leaves out the name rules and the reserved folders, so a caller that needs those must run them
// separately.
bool CPathValidator::validateLocation()
{
    return checkPathLength() && checkNotLinked() && checkExistingSpaces(0, 15) && checkVolume();
}

bool CPathValidator::checkNotLinked()
{
    // The scan and the watch never follow a link at the Space root.
    if (!m_SpacePath.isEmpty() && QFileInfo(m_SpacePath.toString()).isSymLink())
        return fail(tr("The Space folder is a symbolic link: choose the folder it links to.", "SPACEFOLDER"));
    return true;
}

bool CPathValidator::checkName()
{
    if (m_SpaceName.isEmpty())
        return fail(tr("No Space name specified.", "SPACEFOLDER"));
    // checkNameLength has already stored its own message, so calling fail here would overwrite it.
    if (!checkNameLength())
        return false;
    if (CPath::isFileNameInvalid(m_SpaceName, true))
        return fail(tr("Invalid Space name.", "SPACEFOLDER"));
    return true;
}

bool CPathValidator::checkMadeName()
{
    if (!checkName())
        return false;
    const NameCharacters problem = madeNameCharacters(m_SpaceName);
    // fail returns false, so the expression is true only when no character was refused.
    return problem == NameCharactersFine || fail(nameCharactersText(problem));
}

CPathValidator::NameCharacters CPathValidator::madeNameCharacters(const QString &name)
{
    NameCharacters found = NameCharactersFine;
    for (const QChar c : name) {
        // A direction control ends the scan at once, while an invisible character is only
        // remembered. For "a", U+200B, "b", U+202E the result is NameDirectionControl, although
        // the invisible character comes first.
        if (isDirectionControl(c.unicode()))
            return NameDirectionControl;
        if (isInvisibleOrBreak(c.unicode()))
            found = NameInvisibleOrBreak;
    }
    return found;
}

QString CPathValidator::nameCharactersText(NameCharacters problem)
{
    switch (problem) {
    case NameDirectionControl:
        return tr("The name contains a character that changes the writing direction.");
    case NameInvisibleOrBreak:
        return tr("The name contains a line break or a character that is not shown.");
    default:
        return QString();
    }
}

bool CPathValidator::checkNameLength()
{
    // size() counts UTF-16 units, while the second test counts UTF-8 bytes. A name of 100 Chinese
    // characters of three bytes each has 100 units and passes the first test, but its 300 bytes
    // fail the second.
    if (m_SpaceName.size() > 180 || m_SpaceName.toUtf8().size() > 255)
        return fail(tr("Space name too long.", "SPACEFOLDER"));
    return true;
}

bool CPathValidator::checkPathLength()
{
    if (m_SpacePath.isEmpty())
        return true;
    if ((m_SpacePath + CPath(ProbeName)).isTooLong(true))
        return fail(tr("The Space path is too long.", "SPACEFOLDER"));
    return true;
}

bool CPathValidator::checkSpaceRootLength()
{
    if (!CSpacePathBudget::isRootTooLong(m_SpacePath))
        return true;
    return fail(tr("The Space path is too long: a Space folder may have at most %1 characters.", "SPACEFOLDER")
                    .arg(CSpacePathBudget::MaxSpaceRootLength));
}

// Names are compared for Spaces in all phases but the gone ones, paths only for the phases in
// isPathTestPhase. Paths are compared only if the name did not already fail, so each Space yields
// at most one reason.
bool CPathValidator::checkExistingSpaces(quint32 excludeSpaceID, int mask)
{
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        // The reason is kept here instead of being returned at once, because every Space handed
        // out by the iterator must reach the unlock below.
        QString failure;
        if (space->getSpaceID() != excludeSpaceID) {
            const int phase = space->getPhase();
            if (!GONE_PHASE(phase) && (mask & SameName)
                && m_SpaceName.compare(space->getName(), Qt::CaseInsensitive) == 0)
                failure = tr("A Space with this name already exists.", "SPACEFOLDER");
            if (failure.isEmpty() && isPathTestPhase(phase) && !m_SpacePath.isEmpty()) {
                const CPath root = space->getSpaceRoot();
                const QString rootName = root.getLastElement();
                // With an existing root /s/Team, the path /s/Team is the same, /s/Team/sub lies
                // inside it, and /s contains it. A relation whose bit is missing from the mask is
                // passed over and the next one is tried.
                if ((mask & SamePath) && samePath(m_SpacePath, root))
                    failure = tr("A Space with this path already exists.", "SPACEFOLDER");
                else if ((mask & InsideOther) && isInside(m_SpacePath, root))
                    failure = tr("The Space folder is located in an existing Space \"%1\".", "SPACEFOLDER").arg(rootName);
                else if ((mask & ContainsOther) && isInside(root, m_SpacePath))
                    failure = tr("The Space folder contains an existing Space \"%1\".", "SPACEFOLDER").arg(rootName);
            }
        }
        // Unlocks before leaving the loop, on success and failure alike; an early return above
        // this line would leave the Space locked.
        space->unlock();
        if (!failure.isEmpty())
            return fail(failure);
    }
    return true;
}

bool CPathValidator::checkFolder()
{
    bool isFolder = false;
    bool onlyHidden = false;
    if (isTargetPathUsable(m_SpacePath, &isFolder, &onlyHidden))
        return true;
    // Must come before the onlyHidden test: for a file both flags stay false, and the sentence
    // about an existing folder would be wrong.
    if (!isFolder)
        return fail(tr("The Space path references an existing file.", "SPACEFOLDER"));
    if (onlyHidden)
        return fail(tr("The Space folder contains hidden files.", "SPACEFOLDER"));
    return fail(tr("The Space folder already exists.", "SPACEFOLDER"));
}

bool CPathValidator::checkReservedFolders(const QList<int> &excludedSettingIDs, int mask)
{
    if (m_SpacePath.isEmpty())
        return true;
    const CSettings *settings = sSettings();
    const auto excluded = [&excludedSettingIDs](int id) { return excludedSettingIDs.contains(id); };

    // Tested whatever the mask says, and only for equality, since Spaces normally lie inside this
    // folder.
    if (!excluded(SettingID::SpacesPath) && samePath(m_SpacePath, settings->getPath(SettingID::SpacesPath)))
        return fail(tr("The Space folder is currently reserved as the standard path for your Spaces.", "SPACEFOLDER"));

    struct Reserved
    {
        int id;
        bool onlyWhenSet;
        QString same;
        QString inside;
        QString contains;
    };
    // The rows are tried in order and the first match gives the message. If the data path lies
    // inside KorvalinkHome, a folder within both is reported with the KorvalinkHome sentence.
    const Reserved rows[] = {
        { SettingID::KorvalinkHome, false, tr("The folder is currently reserved for Korvalink."),
          tr("The folder is currently reserved for Korvalink."), tr("The folder contains Korvalink internal data.") },
        { SettingID::DataPath, false, tr("The folder is currently reserved as the Korvalink Data path."),
          tr("The folder is currently reserved as the Korvalink Data path."),
          tr("The folder contains the Korvalink Data path.") },
        { SettingID::NewDataPath, true, tr("The folder is currently reserved as the new Korvalink Data path."),
          tr("The folder is currently reserved as the new Korvalink Data path."),
          tr("The folder contains the new Korvalink Data path.") },
        { SettingID::CleanupDataPath, true, tr("The folder is currently reserved as the old Korvalink Data path."),
          tr("The folder is currently reserved as the old Korvalink Data path."),
          tr("The folder contains the old Korvalink Data path.") },
        { SettingID::BackupPath, true,
          tr("The folder is currently reserved as your server and Space access backup path.", "SPACEFOLDER"),
          tr("The folder is currently reserved as your server and Space access backup path.", "SPACEFOLDER"),
          tr("The folder is currently reserved as your server and Space access backup path.", "SPACEFOLDER") },
    };
    for (const Reserved &row : rows) {
        if (excluded(row.id))
            continue;
        const CPath reserved = settings->getPath(row.id);
        // An empty path is skipped in every row; "/" is skipped only in rows marked onlyWhenSet.
        if (reserved.isEmpty() || (row.onlyWhenSet && !isSetPath(reserved.toString())))
            continue;
        if ((mask & SamePath) && samePath(m_SpacePath, reserved))
            return fail(row.same);
        if ((mask & InsideOther) && isInside(m_SpacePath, reserved))
            return fail(row.inside);
        if ((mask & ContainsOther) && isInside(reserved, m_SpacePath))
            return fail(row.contains);
    }
    return true;
}

bool CPathValidator::checkVolume()
{
    if (m_SpacePath.isEmpty())
        return true;
    // The Space folder may not exist yet, so the nearest existing folder above it is tested. For
    // /mnt/usb/Spaces/Team with only /mnt/usb present, that is /mnt/usb.
    CPath folder = m_SpacePath;
    for (;;) {
        const QFileInfo info(folder.toString());
        if (info.exists() && info.isDir())
            break;
        const CPath parent = folder.getParent();
        // A root may be its own parent; without this comparison the loop would not end on a
        // missing drive.
        if (parent.isEmpty() || parent == folder)
            return fail(tr("The volume does not exist."));
        folder = parent;
    }

    // Follows links, so that the volume tested is the one the data would really be stored on.
    const QString canonical = QFileInfo(folder.toString()).canonicalFilePath();
    CFSVolumeInfo volume{ CPath(canonical) };
    if (!volume.isValid())
        return fail(tr("Unable to get volume information."));
    switch (volume.getDriveType()) {
    case CFSVolumeInfo::NetworkDrive:
        if (!sSettings()->getBool(SettingID::EnableNetworkVolumes))
            return fail(tr("The network volume is not supported."));
        break;
    case CFSVolumeInfo::NoVolumeDrive:
        return fail(tr("The volume is unknown or does not exists."));
    case CFSVolumeInfo::UnknownDrive:
        return fail(tr("The volume is unknown."));
    default:
        break;
    }
    if (volume.isReadOnly())
        return fail(tr("The volume is not writable."));
    if (!QFileInfo(canonical).isWritable())
        return fail(tr("The path is not writable."));
    const CFSVolumeInfo::DriveType type = volume.getDriveType();
    // Accepts only the three named types, so a drive type added later is refused until it is
    // listed here. A read-only drive of another type has already been reported as not writable.
    if (type != CFSVolumeInfo::RemovableDrive && type != CFSVolumeInfo::FixedDrive && type != CFSVolumeInfo::NetworkDrive)
        return fail(tr("The volume type is is not supported."));
    // Permission flags can differ from what the file system really allows, so a file is created as
    // proof.
    if (!canCreateTemporaryFile(CPath(canonical)))
        return fail(tr("Path invalid: The path is not writable."));
    // Creates a second file and looks it up by its exact name, which catches folders that accept a
    // file but do not show it under the name it was given.
    if (!findsTemporaryFileByExactCase(CPath(canonical)))
        return fail(tr("Path invalid: possibly a linked volume."));
    return true;
}

bool CPathValidator::spaceFolderExists() const
{
    bool isFolder = false;
    return !m_SpacePath.isEmpty() && existsByExactCase(m_SpacePath, &isFolder) && isFolder;
}

bool CPathValidator::isTargetPathUsable(const CPath &path, bool *isFolder, bool *onlyHiddenEntries)
{
    bool folder = false;
    // Both results are set before the first return, so a caller gets defined values on every path.
    if (isFolder)
        *isFolder = false;
    if (onlyHiddenEntries)
        *onlyHiddenEntries = false;
    // A path where nothing exists is usable, but isFolder stays false, so that flag alone does not
    // mean a file is in the way.
    if (!existsByExactCase(path, &folder))
        return true;
    if (!folder)
        return false;
    if (isFolder)
        *isFolder = true;
    const QFileInfoList entries = QDir(path.toString())
                                      .entryInfoList(QDir::AllEntries | QDir::Drives | QDir::Hidden | QDir::System
                                                     | QDir::NoDotAndDotDot);
    bool onlyHidden = true;
    for (const QFileInfo &entry : entries) {
        // Entries matched by the filter do not count as visible, yet they still keep the folder
        // from being empty in the final return.
        if (sFSFilter()->isFilteredText(QLatin1Char('/') + entry.fileName()))
            continue;
        if (!entry.isHidden()) {
            onlyHidden = false;
            break;
        }
    }
    if (onlyHiddenEntries)
        *onlyHiddenEntries = onlyHidden;
    // Only an empty folder is usable. onlyHidden is true for an empty folder as well, so it says
    // something only when the result is false and isFolder is true.
    return entries.isEmpty();
}

CPathValidator::TargetPathState CPathValidator::getTargetPathState(const CPath &path, quint32 spaceID)
{
    bool folder = false;
    if (!existsByExactCase(path, &folder))
        return PathFree;
    if (!folder)
        return PathTaken;
    // Runs before the Spaces are searched, so an empty folder gives PathFree even if it is the
    // root of a Space, including the one asked about.
    if (isTargetPathUsable(path))
        return PathFree;
    CSpaceManager *manager = sSpaceManager();
    for (quint32 id : manager->getSpaceIDs()) {
        QSharedPointer<CSpace> space = manager->getSpace(id, 0, __FILE__, __LINE__);
        if (!space || !isPathTestPhase(space->getPhase()))
            continue;
        // Compares the text exactly, unlike samePath: a root written in another letter case or
        // reached through a link gives PathTaken.
        if (space->getSpaceRoot().toString() == path.toString())
            return id == spaceID ? ThisSpaceRoot : OtherSpaceRoot;
    }
    return PathTaken;
}

bool CPathValidator::canCreateTemporaryFile(const CPath &folder)
{
    // QTemporaryFile deletes its file when the object is destroyed, so nothing is left behind
    // after the return.
    QTemporaryFile file(QDir(folder.toString()).filePath(TemporaryTemplate));
    return file.open();
}

bool CPathValidator::findsTemporaryFileByExactCase(const CPath &folder)
{
    QTemporaryFile file(QDir(folder.toString()).filePath(TemporaryTemplate));
    if (!file.open())
        return false;
    // The lookup has to happen while file is still alive, because its destructor removes the entry
    // being looked for.
    return existsByExactCase(CPath(file.fileName()));
}
