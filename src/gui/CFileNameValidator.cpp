/*
 * Judges a proposed name by joining it with the parent path and putting the result through a table
 * of tests. The setters supply what the tests compare with: parent path, Trash state, Space root
 * and original name; they can come in either order, as parent and root are first compared during a
 * test. The filter and the database are asked with paths relative to the Space root, the disk with
 * the full path. The tests are const, so the reason for a refusal travels through the mutable
 * m_Error, which describes the latest validate() call.
 */
#include "gui/CFileNameValidator.h"

#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "fs/CFSFilter.h"
#include "fs/CFileInfo.h"
#include "misc/CSpacePathBudget.h"
#include "threading/logging/CLogStream.h"

namespace {

// CDBFileFlag filter kinds.
constexpr int VisibleNotTrashed = 8;
constexpr int VisibleTrashed = 20;

CPath rootPath()
{
    return CPath(QStringLiteral("/"));
}

} // namespace

// The parent starts as "/", so entryPath() has a parent to join with even before setParentPath()
// is called.
CFileNameValidator::CFileNameValidator(bool isDirectory, int checkFlags, QObject *parent)
    : QValidator(parent)
    , m_IsDirectory(isDirectory)
    , m_ParentPath(rootPath())
    , m_Flags(checkFlags == 0 ? eCheckInvalidName : checkFlags)
{
}

void CFileNameValidator::setParentPath(const CPath &parentPath, bool inTrash)
{
    m_ParentPath = parentPath.isEmpty() ? rootPath() : parentPath;
    m_InTrash = inTrash;
}

void CFileNameValidator::setSpaceID(quint32 spaceID)
{
    m_SpaceID = spaceID;
    // The root is looked up once, here. Space 0 leaves it empty, which switches off the path
    // budget and makes findDBEntries() return nothing.
    m_SpaceRoot = spaceID != 0 ? spaceManager()->getSpaceRoot(spaceID) : CPath();
}

void CFileNameValidator::setOriginalName(const QString &name)
{
    // The tests of this class do not read it; CFileRenameValidator compares it with the input to
    // recognise the entry being renamed.
    m_OriginalName = name;
}

QValidator::State CFileNameValidator::validate(QString &input, int &pos) const
{
    // Intermediate rather than Invalid, so that a line edit can still be emptied while the user
    // types a new name.
    if (input.isEmpty()) {
        m_Error = EmptyFileName;
        return Intermediate;
    }
    using Check = State (CFileNameValidator::*)(QString &, int &) const;
    // The pointers name virtual methods, so overrides run from this same table:
    // CFileRenameValidator replaces the two existence tests without repeating the loop. A later
    // test can rely on the earlier ones having passed or being switched off by their flags.
    static const Check checks[] = { &CFileNameValidator::checkInvalidName, &CFileNameValidator::checkTooLong,
                                    &CFileNameValidator::checkFiltered, &CFileNameValidator::checkExistsInFileSystem,
                                    &CFileNameValidator::checkExistsInDatabase };
    for (const Check check : checks) {
        const State state = (this->*check)(input, pos);
        if (state != Acceptable)
            return state;
    }
    // Clears the reason that an earlier refused input left behind.
    m_Error = None;
    return Acceptable;
}

QString CFileNameValidator::getErrorText(int error)
{
    switch (error) {
    case None:
        return QString();
    case EmptyFileName:
        return tr("Filename is empty.");
    case InvalidFileName:
        return tr("Filename is invalid.");
    case FilteredFileName:
        return tr("Filename is filtered.");
    case PathTooLong:
        return tr("Filename/Path too long.");
    // Conflicts on disk and in the database share one text; getError() still tells them apart.
    case DirExistsInFS:
    case DirExistsInDB:
        return tr("Directory already exists.");
    case FileExistsInFS:
    case FileExistsInDB:
        return tr("File already exists.");
    case DirectionControl:
        return CPathValidator::nameCharactersText(CPathValidator::NameDirectionControl);
    case InvisibleOrBreak:
        return CPathValidator::nameCharactersText(CPathValidator::NameInvisibleOrBreak);
    default:
        return tr("Unknown Error.");
    }
}

bool CFileNameValidator::isAcceptable(const QString &name, int checkFlags, const CPath &parentPath)
{
    CFileNameValidator validator(true, checkFlags);
    validator.setParentPath(parentPath, false);
    validator.setSpaceID(0);
    // validate() takes its input by non-const reference, hence the copy.
    QString text = name;
    int pos = 0;
    // Intermediate counts as refused here, as there is no further typing to wait for.
    return validator.validate(text, pos) == Acceptable;
}

CPath CFileNameValidator::entryPath(const QString &name) const
{
    return m_ParentPath.childPath(name);
}

QValidator::State CFileNameValidator::checkInvalidName(QString &input, int &) const
{
    if (!(m_Flags & eCheckInvalidName))
        return Acceptable;
    // This and the character test below return Intermediate: the text stays in the field for
    // correction, but is not acceptable.
    if (CPath::isFileNameInvalid(input, true)) {
        m_Error = InvalidFileName;
        return Intermediate;
    }
    // Refused in names made here; names that arrive from members are kept.
    switch (CPathValidator::madeNameCharacters(input)) {
    case CPathValidator::NameDirectionControl:
        m_Error = DirectionControl;
        return Intermediate;
    case CPathValidator::NameInvisibleOrBreak:
        m_Error = InvisibleOrBreak;
        return Intermediate;
    default:
        break;
    }
    return Acceptable;
}

QValidator::State CFileNameValidator::checkTooLong(QString &input, int &) const
{
    if (!(m_Flags & eCheckTooLong))
        return Acceptable;
    // Invalid, not Intermediate: the line edit refuses the keystroke.
    const CPath path = entryPath(input);
    if (path.isTooLong(m_IsDirectory) || isBeyondPathBudget(path)) {
        m_Error = PathTooLong;
        return Invalid;
    }
    return Acceptable;
}

bool CFileNameValidator::isBeyondPathBudget(const CPath &path) const
{
    // Without a Space, or for a path outside it, there is no budget to measure and the plain
    // length test in checkTooLong() decides alone.
    if (m_SpaceRoot.isEmpty() || path.isEmpty() || !path.isSubPath(m_SpaceRoot, Qt::CaseSensitive))
        return false;
    // Swaps the local root for the longest one before measuring. With the root /home/u/S and the
    // path /home/u/S/a/b.txt, a/b.txt is measured behind longestRoot(), so a short local root
    // gives no extra room.
    CPath measured = CSpacePathBudget::longestRoot();
    measured += path.getRelativePath(m_SpaceRoot);
    return measured.isTooLong(m_IsDirectory);
}

QValidator::State CFileNameValidator::checkFiltered(QString &input, int &) const
{
    if (!(m_Flags & eCheckFiltered))
        return Acceptable;
    return isFiltered(input) ? Intermediate : Acceptable;
}

bool CFileNameValidator::isFiltered(const QString &name) const
{
    const CFSFilter *filter = fsFilter();
    ZQ_ASSERT(filter);
    if (!filter)
        return false;
    // A name that is no single component has no path to ask about and counts as not filtered.
    const CPath pathAndName = entryPath(name);
    if (pathAndName.isEmpty())
        return false;
    ZQ_ASSERT(pathAndName.isSubPath(m_SpaceRoot, Qt::CaseInsensitive));
    if (!pathAndName.isSubPath(m_SpaceRoot, Qt::CaseInsensitive))
        return false;
    // The filter expects paths as seen from the Space root: with the root /data/S, the entry
    // /data/S/a/x.tmp is asked for as /a/x.tmp.
    const CPath inSpace = rootPath().resolve(pathAndName.getRelativePath(m_SpaceRoot));
    if (!filter->isFiltered(inSpace))
        return false;
    m_Error = FilteredFileName;
    return true;
}

QValidator::State CFileNameValidator::checkExistsInFileSystem(QString &input, int &) const
{
    if (!checksFileSystem())
        return Acceptable;
    return existsInFileSystem(input, m_Flags & eCheckExistsInFSExactCase) ? Intermediate : Acceptable;
}

bool CFileNameValidator::existsInFileSystem(const QString &name, bool caseSensitive) const
{
    // checksFileSystem() already leaves out the Trash; this keeps the rule for a subclass that
    // calls the method directly.
    if (m_InTrash)
        return false;
    const CPath path = entryPath(name);
    if (path.isEmpty())
        return false;
    // Hidden and system entries count. Without exact case the folder is
    // listed, so that a name another member's system would fold onto an
    // existing one is found on this case-sensitive disk too.
    if (!CFileInfo(path).exists(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive))
        return false;
    setFoundInFileSystem(foundEntryIsDirectory(path));
    return true;
}

bool CFileNameValidator::foundEntryIsDirectory(const CPath &path)
{
    // The exact name goes first: where "Docs" and "docs" both exist, the one actually typed
    // decides the kind.
    const QFileInfo exact(path.toString());
    if (exact.exists())
        return exact.isDir();
    bool ok = false;
    const QList<CFileInfo> matches = CFileInfo::findCaseSensitive(
        path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, &ok);
    // Without a match the answer is false, and the caller then reports a file.
    return !matches.isEmpty() && matches.first().isDir();
}

void CFileNameValidator::setFoundInFileSystem(bool isDirectory) const
{
    m_Error = isDirectory ? DirExistsInFS : FileExistsInFS;
}

QValidator::State CFileNameValidator::checkExistsInDatabase(QString &input, int &) const
{
    if (!checksDatabase())
        return Acceptable;
    return existsInDatabase(input, m_Flags & eCheckExistsInFSExactCase) ? Intermediate : Acceptable;
}

bool CFileNameValidator::existsInDatabase(const QString &name, bool caseSensitive) const
{
    const QList<CDBFile> entries = findDBEntries(name, caseSensitive);
    if (entries.isEmpty())
        return false;
    // With several matches, the first one decides whether a file or a directory is reported.
    setFoundInDatabase(entries.first());
    return true;
}

void CFileNameValidator::setFoundInDatabase(const CDBFile &first) const
{
    m_Error = first.isDirectory() ? DirExistsInDB : FileExistsInDB;
}

QList<CDBFile> CFileNameValidator::findDBEntries(const QString &name, bool caseSensitive) const
{
    if (m_SpaceID == 0 || m_SpaceRoot.isEmpty())
        return {};
    ZQ_ASSERT(m_ParentPath.isSubPath(m_SpaceRoot, Qt::CaseInsensitive));
    if (!m_ParentPath.isSubPath(m_SpaceRoot, Qt::CaseInsensitive))
        return {};
    // For the root /data/S and the parent /data/S/a, this is the folder text of /a.
    const QString folder = rootPath().resolve(m_ParentPath.getRelativePath(m_SpaceRoot)).toFolderText();
    const int filterKind = m_InTrash ? VisibleTrashed : VisibleNotTrashed;
    bool ok = false;
    QList<CDBFile> entries;
    if (caseSensitive) {
        entries = CDBFile::listByPathAndName(m_SpaceID, folder, name, filterKind, &ok);
    } else {
        // Ignoring case, the whole folder is listed and compared here, so "Read.TXT" finds
        // "read.txt". Several entries can match, which CFileRenameValidator relies on to tell the
        // renamed entry from others.
        const QList<CDBFile> inFolder = CDBFile::listByFolder(m_SpaceID, folder, filterKind, 0, &ok);
        for (const CDBFile &entry : inFolder)
            if (entry.getName().compare(name, Qt::CaseInsensitive) == 0)
                entries.append(entry);
    }
    ZQ_ASSERT(ok);
    if (!ok)
        return {};
    return entries;
}
