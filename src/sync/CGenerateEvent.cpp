/*
 * Collects the events for folder creation, moves, renames, trash, restore, import and export, and
 * hands them over one batch per Space. An action loads the rows it works on, checks rights and
 * names, builds its events and passes each to addEvent, which stamps it with the group ID and
 * locks the Space. commit splits the collected entries by Space and then starts a new group ID,
 * while abort withdraws entries from a list it is given. A folder move lists what lies below
 * before its first event is added, then adds one event for the folder and one for each listed
 * entry.
 */
#include "sync/CGenerateEvent.h"

#include <atomic>

#include <QDir>
#include <QMetaEnum>

#include "core/CGlobal.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBFileFlag.h"
#include "db/HistoryKinds.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CArchiveManager.h"
#include "sync/CFSDBOperations.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kinds of CDBFileFlag::getSqlList.
constexpr int VisibleFolders = 6;
constexpr int VisibleEntries = 8;
constexpr int VisibleTrashedFolders = 18;
constexpr int VisibleTrashedEntries = 20;

// Numbers the GUI follows its events by; they live only in memory.
std::atomic<quint32> g_NextGuiEventID{0};

} // namespace

// The group ID exists before the first action, because both the stamped events and the path locks
// are filed under it.
CGenerateEvent::CGenerateEvent()
    : m_EventGroupGlobalID(CGlobalIDGenerator::instance()->createGlobalID())
{
}

// After a lock failure the group takes nothing more, so an action that is still looping over
// entries may go on calling this without effect. The event is taken by value and stamped here, so
// callers set only the header and the keys of their own event type.
void CGenerateEvent::addEvent(quint32 spaceID, CEvent event, int historyEvent)
{
    if (!m_LockFailures.isEmpty())
        return;
    event.header.setCreator(spaceID);
    // fetch_add returns the value before the addition: the first event of the process gets 0, the
    // next 1. An event that then fails the validity check has used up its number, so gaps can
    // occur.
    event.setUInt(CEvent::AK_EventID, g_NextGuiEventID.fetch_add(1));
    event.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
    event.setByteArray(CEvent::AK_EventGroupGlobalID, m_EventGroupGlobalID);
    // Checked after the stamping, so the stamped keys are covered too. An invalid event is dropped
    // alone: no entry is kept, no lock is taken for it, and earlier entries stay.
    if (!event.isValid()) {
        ZQ_ASSERT(event.isValid());
        return;
    }
    m_Entries.append(CGuiEventEntry(spaceID, historyEvent, event));
    // The entry is appended before the lock is tried. On failure lockSpace empties m_Entries,
    // which removes this entry as well, so the result needs no check here.
    lockSpace(spaceID);
}

// Runs for each accepted event, so a group that touches several Spaces holds a root lock in each.
// If one of them cannot be locked the whole group is given up, including the locks it already
// holds in other Spaces.
bool CGenerateEvent::lockSpace(quint32 spaceID)
{
    // The empty path stands for the Space root.
    const LockKey key(spaceID, CPath(), false);
    if (sSpacePathLockManager()->lockPaths(key.spaceId, key.path, key.flag, CSpacePathLockManager::Exclusive,
                                           m_EventGroupGlobalID))
        return true;
    // The unlock goes by group ID and covers the Spaces locked earlier. Without it those would
    // stay locked for a group that no longer has any entries.
    sSpacePathLockManager()->unlockPaths(m_EventGroupGlobalID);
    m_LockFailures.insert(key);
    m_Entries.clear();
    return false;
}

// After a lock failure m_Entries is empty, so the result is an empty map. The failure set is
// cleared here too: a caller that wants to report it must read getLockFailures before calling
// commit.
QMap<quint32, CGuiEventEntry> CGenerateEvent::commit()
{
    // QMap iterates in key order and the lists keep the order of adding. Entries for Spaces 7, 3,
    // 7 become one batch with a single entry for Space 3, then one with two entries for Space 7.
    QMap<quint32, CGuiEventEntryList> bySpace;
    for (const CGuiEventEntry &entry : qAsConst(m_Entries))
        bySpace[entry.spaceID].append(entry);

    QMap<quint32, CGuiEventEntry> handedOver;
    // The unlock call names the group and no Space, so it is made once however many Spaces refuse
    // their entries.
    bool released = false;
    for (auto it = bySpace.constBegin(); it != bySpace.constEnd(); ++it) {
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(it.key(), 0, __FILE__, __LINE__);
        if (!space)
            continue;
        if (!handOverEvents(*space, it.value())) {
            // Nobody will process the group, so nobody else releases its locks.
            if (!released)
                sSpacePathLockManager()->unlockPaths(m_EventGroupGlobalID);
            released = true;
            continue;
        }
        // Only entries of a batch that was accepted get into the result, so a caller waits for no
        // event that was never queued.
        for (const CGuiEventEntry &entry : it.value())
            handedOver.insert(entry.guiEventID(), entry);
    }

    m_Entries.clear();
    m_LockFailures.clear();
    // The new ID keeps events added after this point apart from the group just handed over, whose
    // locks are still filed under the old one.
    m_EventGroupGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    return handedOver;
}

// Works from the given list alone and touches no generator, so it can be called with the entries
// commit returned after the generator is gone. Entries whose Space is no longer found are skipped.
void CGenerateEvent::abort(const CGuiEventEntryList &entries)
{
    QMap<quint32, CGuiEventEntryList> bySpace;
    for (const CGuiEventEntry &entry : entries)
        bySpace[entry.spaceID].append(entry);
    for (auto it = bySpace.constBegin(); it != bySpace.constEnd(); ++it) {
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(it.key(), 0, __FILE__, __LINE__);
        if (space)
            withdrawEvents(*space, it.value());
    }
}

// ---- helpers ---------------------------------------------------------------------------

bool CGenerateEvent::isSpaceRoot(const CDBFile &entry)
{
    return entry.getPath().isEmpty() && entry.getName() == QLatin1String("/");
}

// Names are single components: built with childPath, never parsed, so a '\'
// in a name stays part of it.
CPath CGenerateEvent::pathOf(const CDBFile &entry)
{
    // The root is handled apart because childPath gives an empty path for a name holding '/', and
    // the root's own name is just that.
    if (isSpaceRoot(entry))
        return CPath::fromLocalPath(QStringLiteral("/"));
    return CPath::fromLocalPath(entry.getPath()).childPath(entry.getName());
}

QString CGenerateEvent::folderTextOf(const CDBFile &entry)
{
    // This text is also the prefix that the Paths of all deeper entries start with. The functions
    // that carry a folder's content along cut and replace exactly this prefix.
    return pathOf(entry).toFolderText();
}

// The right must be a single flag: valueToKey finds a name only for one enumerator, not for a
// combination. For eFileChange the logged text reads "(space->getLocalUserRights() &
// CRightMap::eFileChange)".
bool CGenerateEvent::requireRight(const CSpace &space, quint32 right)
{
    if (space.getLocalUserRights() & right)
        return true;
    const QByteArray name = QMetaEnum::fromType<CRightMap::ERightFlags>().valueToKey(int(right));
    const QByteArray expression = "(space->getLocalUserRights() & CRightMap::" + name + ")";
    zqPrintAssert(expression.constData(), __FILE__, __LINE__);
    return false;
}

// A mode other than the two tested, such as TM_Keep, leaves the Trashed flag as it was. The target
// is changed before its flags are checked, so on false the caller must drop the record.
bool CGenerateEvent::applyTrashMode(int trashMode, CDBFile &target, const QDateTime &now, CSpace &space)
{
    if (trashMode == TM_ToTrash) {
        target.setFlag(CDBFileFlag::Trashed, true);
        target.setTrasherID(space.getLocalDevice());
        target.setTrashTime(now);
    } else if (trashMode == TM_FromTrash) {
        // Only the flag is taken back; the trasher and the trash time stay in the record as they
        // were.
        target.setFlag(CDBFileFlag::Trashed, false);
    }
    target.setFlag(CDBFileFlag::Virtual, false);
    target.setFlag(CDBFileFlag::NameConflict, false);
    if (!CDBFileFlag().isValid(target.getFlags())) {
        ZQ_ASSERT(CDBFileFlag().isValid(target.getFlags()));
        return false;
    }
    return true;
}

// ---- new folders ------------------------------------------------------------------------

void CGenerateEvent::createDirectory(quint32 parentFileID, const QString &name, bool inTrash)
{
    bool ok = false;
    const CDBFile targetParent = CDBFile::getByID(parentFileID, &ok);
    if (!ok || !targetParent.isValid()) {
        ZQ_ASSERT(ok && targetParent.isValid());
        return;
    }
    // The path comes from the parent's row and the new name as one component, so a name such as
    // "a/b" cannot create something deeper: it gives an empty path and is refused below.
    const CPath path = pathOf(targetParent).childPath(name);
    if (path.isEmpty()) {
        // An empty name, ".", "..", or one holding '/'.
        ZQ_ASSERT(!path.isEmpty());
        return;
    }
    // A folder made in a trashed parent is trashed whatever the caller asks. inTrash counts only
    // directly below the Space root; with an ordinary parent folder it is ignored.
    const bool trashed = targetParent.isTrashed() || (isSpaceRoot(targetParent) && inTrash);
    createDirectory(targetParent.getSpaceID(), path, trashed);
}

void CGenerateEvent::createDirectory(quint32 spaceID, const CPath &path, bool inTrash)
{
    // The root exists already; anything else needs a name.
    if (path.getName().isEmpty()) {
        ZQ_ASSERT(!path.getName().isEmpty());
        return;
    }
    // This record is only a description for createDirectoryEvent; nothing is written to the
    // database here.
    CDBFile record;
    record.setFlags(CDBFileFlag::Visible | CDBFileFlag::Directory);
    record.setSpaceID(spaceID);

    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileChange))
        return;

    // Milliseconds since the epoch. The one reading serves both times, so a folder created in the
    // trash has equal creation and trash times.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    record.setCreatorID(space->getLocalDevice());
    record.setName(path.getNameOrRoot());
    record.setPath(path.getFolderText());
    record.setCreateTime(now);
    record.setAttributes(0);
    record.setPermissions(0x7755);
    if (inTrash) {
        record.setFlag(CDBFileFlag::Trashed, true);
        record.setTrasherID(record.getCreatorID());
        record.setTrashTime(now);
    }

    const CEvent ev = CFSDBOperations::createDirectoryEvent(record, space.data(), m_EventGroupGlobalID);
    if (!ev.isValid()) {
        ZQ_ASSERT(ev.isValid());
        return;
    }
    addEvent(spaceID, ev, History::H_E_UNKNOWN);
}

// ---- moves, renames, trash and restore --------------------------------------------------

bool CGenerateEvent::findCurrentParent(const CDBFile &source, CDBFile &parent)
{
    // The source's Path is the text of the folder holding it. Split into that folder's own Path
    // and name, it gives the two values by which the parent's row is found. For an entry of the
    // root the name part is "/".
    const CPath sourceFolder = CPath::fromLocalPath(source.getPath());
    const QString parentPath = sourceFolder.getFolderText();
    const QString parentName = sourceFolder.getNameOrRoot();
    QList<int> filterKinds;
    // An entry trashed on its own lies in a folder that is not in the trash.
    if (source.isTrashed() && !sourceFolder.isRootOnly())
        filterKinds << VisibleTrashedFolders;
    // Tried last for a trashed entry. When a trashed and a live folder share the same Path and
    // name, the trashed one is taken, and the live one is used only if there is no trashed one.
    filterKinds << VisibleFolders;

    for (int filterKind : qAsConst(filterKinds)) {
        bool ok = false;
        const QList<CDBFile> found =
            CDBFile::listByPathAndName(source.getSpaceID(), parentPath, parentName, filterKind, &ok);
        // A failed query ends the search at once. Going on to the next kind could return the live
        // folder although a trashed one exists.
        if (!ok) {
            ZQ_ASSERT(ok);
            return false;
        }
        if (!found.isEmpty()) {
            parent = found.first();
            return true;
        }
    }
    ZQ_CRITICAL << "unable to get current parent of" << source.toString();
    ZQ_ASSERT(false);
    return false;
}

// Serves renames (parent 0 and a new name), moves, trashing and restoring alike. The checks on
// target, right, name, content and path length all come before the first addEvent, so a move
// refused by one of them leaves the group as it was.
void CGenerateEvent::move(quint32 sourceFileID, quint32 targetParentFileID, const QString &newName, int trashMode)
{
    bool ok = false;
    const CDBFile source = CDBFile::getByID(sourceFileID, &ok);
    if (!ok || !source.isValid()) {
        ZQ_ASSERT(ok && source.isValid());
        return;
    }
    // Only the copy is changed. The source keeps the old Path, name and flags, which the event
    // needs beside the new ones and from which the old prefix is taken later.
    CDBFile target = source;
    // createMoveEvent gets the folder whose move carries the entry: the folder itself here, and
    // the same folder again for each entry below it. A file moved on its own gets the null record.
    const CDBFile movedFolder = source.isDirectory() ? source : CDBFile::makeNull();

    CDBFile targetParent;
    if (targetParentFileID != 0) {
        targetParent = CDBFile::getByID(targetParentFileID, &ok);
        if (!ok || !targetParent.isValid()) {
            ZQ_ASSERT(ok && targetParent.isValid());
            return;
        }
    } else if (!findCurrentParent(source, targetParent)) {
        return;
    }
    // A folder never goes into itself or below itself, nor into another Space.
    const bool sameSpace = targetParent.getSpaceID() == source.getSpaceID();
    // The comparison is case-sensitive, so a folder "Docs" may go into its sibling "docs".
    const bool intoItself =
        source.isDirectory() && pathOf(targetParent).isSubPath(pathOf(source), Qt::CaseSensitive);
    if (!sameSpace || intoItself || !targetParent.isDirectory()) {
        ZQ_ASSERT(sameSpace && !intoItself && targetParent.isDirectory());
        return;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(source.getSpaceID(), 0, __FILE__, __LINE__);
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileChange))
        return;

    if (!newName.isEmpty()) {
        // Only the shape of the name matters, so it is tried below the bare root. An empty result
        // means that it is not one usable component.
        const bool oneComponent = !CPath::fromLocalPath(QStringLiteral("/")).childPath(newName).isEmpty();
        if (!oneComponent) {
            ZQ_ASSERT(oneComponent);
            return;
        }
        target.setName(newName);
    }
    // For a rename in place this is the current parent's text, so the entry stays in its folder.
    target.setPath(folderTextOf(targetParent));
    ok = applyTrashMode(trashMode, target, now, *space);
    if (!ok) {
        ZQ_ASSERT(ok);
        return;
    }
    // The content is listed by the source's old path, as the rows still hold the old Paths. The
    // same list then serves the length check and the events, so what was checked is what gets
    // moved.
    QList<CDBFile> entriesBelow;
    if (target.isDirectory() && !listEntriesBelow(source, entriesBelow))
        return;
    if (!staysWithinPathBudget(source, target, entriesBelow, *space))
        return;

    const CEvent ev = CFSDBOperations::createMoveEvent(target, source, movedFolder, space.data(), m_EventGroupGlobalID);
    if (!ev.isValid()) {
        ZQ_ASSERT(ev.isValid());
        return;
    }
    // The folder's event comes before those of its content. If the lock fails here, the events
    // added for the content are ignored.
    addEvent(source.getSpaceID(), ev, History::H_E_UNKNOWN);

    if (target.isDirectory())
        moveEntriesBelow(source, target, entriesBelow, trashMode, now, *space);
}

bool CGenerateEvent::listEntriesBelow(const CDBFile &folder, QList<CDBFile> &entries)
{
    bool ok = false;
    // The content is looked up on the folder's own side of the trash: trashed entries for a
    // trashed folder, the others for a live one.
    const int filterKind = folder.isTrashed() ? VisibleTrashedEntries : VisibleEntries;
    entries = CDBFile::listBelow(folder.getSpaceID(), pathOf(folder), CPath(), filterKind, true, 0, QString(), true,
                                 QDateTime(), &ok);
    // The callers cut as many characters off each Path as this prefix has. A Path that did not
    // start with it would lose the wrong part, so a single such entry fails the whole listing.
    const QString prefix = folderTextOf(folder);
    for (const CDBFile &entry : qAsConst(entries)) {
        // The listing holds only entries whose Path starts with the prefix.
        if (!entry.getPath().startsWith(prefix))
            ok = false;
    }
    ZQ_ASSERT(ok);
    return ok;
}

// An entry carried past the length every member's folder can hold would
// vanish from the others: such a move or rename is refused whole, with the
// notification of a name that cannot be used, and nothing moves. Entries
// going to the trash keep no place in the folder, so any length will do.
bool CGenerateEvent::staysWithinPathBudget(const CDBFile &source, const CDBFile &target,
                                           const QList<CDBFile> &entriesBelow, const CSpace &space)
{
    // The resulting flag is tested and not the trash mode, so a rename inside the trash with
    // TM_Keep passes as well.
    if (target.isTrashed())
        return true;
    const QString oldPrefix = folderTextOf(source);
    const QString newPrefix = folderTextOf(target);
    auto tooLong = [&space](const QString &path, const CDBFile &entry) {
        return CFSDBOperations::isBeyondPathBudget(space, path, entry.getName(), entry.isDirectory());
    };
    // The moved entry is tried first, then its content until the first one that is too long. The
    // pointer refers to target or to an element of the caller's list, both of which outlive it.
    const CDBFile *refused = tooLong(target.getPath(), target) ? &target : nullptr;
    for (int i = 0; !refused && i < entriesBelow.size(); ++i) {
        const CDBFile &entry = entriesBelow.at(i);
        // Must build the same text as moveEntriesBelow. With an old prefix of 5 characters and a
        // new one of 9, a Path of 12 characters keeps its last 7 and becomes 16 long.
        if (tooLong(newPrefix + entry.getPath().mid(oldPrefix.size()), entry))
            refused = &entry;
    }
    if (!refused)
        return true;
    ZQ_WARNING << "move refused, it would take an entry past the path length every member can hold:"
               << pathOf(source).toString() << "->" << pathOf(target).toString() << "(" << refused->getName() << ")";
    // The name reported is that of the entry that would be too long, which may lie deep below the
    // folder the user moved.
    CFSDBOperations::notifyInvalidPathName(space, refused->getName());
    return false;
}

// Expects the list from listEntriesBelow, where each Path is known to start with the old prefix.
// All entries share the time given by move, so a folder and its content carry the same trash time.
void CGenerateEvent::moveEntriesBelow(const CDBFile &source, const CDBFile &target, const QList<CDBFile> &entries,
                                      int trashMode, const QDateTime &now, CSpace &space)
{
    bool ok = false;
    const QString oldPrefix = folderTextOf(source);
    const QString newPrefix = folderTextOf(target);
    for (const CDBFile &entry : entries) {
        CDBFile moved = entry;
        ok = applyTrashMode(trashMode, moved, now, space);
        if (!ok) {
            ZQ_ASSERT(ok);
            return;
        }
        // Only the prefix is exchanged: whatever follows it, the entry's place inside the moved
        // folder, stays the same.
        moved.setPath(newPrefix + entry.getPath().mid(oldPrefix.size()));
        const CEvent ev = CFSDBOperations::createMoveEvent(moved, entry, source, &space, m_EventGroupGlobalID);
        if (!ev.isValid()) {
            ZQ_ASSERT(ev.isValid());
            return;
        }
        addEvent(source.getSpaceID(), ev, History::H_E_UNKNOWN);
    }
}

// ---- import and export ------------------------------------------------------------------

void CGenerateEvent::importFile(quint32 spaceID, const CPath &target, const CPath &source)
{
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space)
        return;
    if (!requireRight(*space, CRightMap::eFileChange))
        return;
    const CFileInfo info(source);
    // Checked when the action is made; only the path goes into the event, not the content. The
    // name must match in case, and a directory is refused.
    if (!info.exists(Qt::CaseSensitive) || info.isDir()) {
        ZQ_ASSERT((info.exists(Qt::CaseSensitive) && !info.isDir()));
        return;
    }
    CEvent ev(CEvent::ET_ImportFileVersion);
    ev.header.setCreator(spaceID);
    ev.setString(CEvent::AK_ImportPathAndName, source.toString());
    ev.setString(CEvent::AK_FilePath, target.getFolderText());
    ev.setString(CEvent::AK_FileName, target.getNameOrRoot());
    // The one action in this file that passes a history kind of its own.
    addEvent(spaceID, ev, History::H_E_CREATE_FILE);
}

// target is also an output: when it comes in empty, the path chosen here is written back, so the
// caller learns where the version will go. A path that is given is used as it stands.
void CGenerateEvent::exportVersion(quint32 versionID, CPath &target)
{
    bool ok = false;
    const CDBVersion version = CDBVersion::getByID(versionID, &ok);
    if (!ok || !version.isValid()) {
        ZQ_ASSERT(ok && version.isValid());
        return;
    }
    const CDBFile file = CDBFile::getByID(version.getFileID(), &ok);
    if (!ok || !file.isValid()) {
        ZQ_ASSERT(ok && file.isValid());
        return;
    }

    if (target.isEmpty()) {
        // The name comes from other members: it must stay one component of
        // the folder, also where '\' separates on their systems.
        const QString name = file.getName();
        const bool singleComponent = !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'))
                                     && !CPath::isDotOrDotDot(name) && !name.isEmpty();
        if (!singleComponent) {
            ZQ_ASSERT(singleComponent);
            return;
        }
        CArchiveManager *archive = sArchiveManager();
        const CPath restored = archive ? archive->getRestoredVersionsPath() : CPath();
        if (restored.isEmpty())
            return;
        // The version ID as folder name keeps exports of equal names apart: versions 12 and 15 of
        // "a.txt" go to 12/a.txt and 15/a.txt.
        const CPath folder = restored.childPath(QString::number(version.getID()));
        // The folder is made now, before the event is queued. If that fails, target stays empty
        // and no event is added.
        if (!QFileInfo(folder.toString()).isDir() && !QDir().mkpath(folder.toString()))
            return;
        target = folder.childPath(name);
    }

    CEvent ev(CEvent::ET_ExportFileVersion);
    ev.header.setCreator(version.getSpaceID());
    ev.setString(CEvent::AK_ExportPathAndName, target.toString());
    ev.setByteArray(CEvent::AK_VersionGlobalID, version.getGlobalID());
    addEvent(version.getSpaceID(), ev, History::H_E_UNKNOWN);
}
