/*
 * Turns file-system events, one per process() call, into file and version rows of a Space.
 * process() resets what was kept from the last event, checks the space root and branches by event
 * type; a created or modified entry is then checked on disk, read into rows and recorded. A step
 * that ends an event early leaves its outcome in m_Status, for instance Skip, Delay or Rescan.
 * Events can be run in a batch between beginBatch() and endBatch(), with planArrivals() and
 * prefetchContents() given the events beforehand. Records and statuses read on the way are kept
 * together with their path, so later steps of the same event can use them without reading the disk
 * again.
 */
#include "sync/CArchiver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/HistoryStates.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceTask.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "events/EventTexts.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CContentPrefetch.h"
#include "sync/CFileRecord.h"
#include "sync/CPreparedContent.h"
#include "sync/FSDBExit.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

namespace {

// Filter kind of CDBFileFlag::getSqlList: Visible; not Directory, Trashed, Virtual.
const int RealFilesOutsideTrash = 10;

} // namespace

CArchiver::CArchiver(CSpace *space, CSpaceTask *task)
    : CFSDBOperations(space, task)
{
}

CArchiver::~CArchiver()
{
    m_EventGroupGlobalID.clear();
}

// The handlers work on m_Event, a copy. What they change in it, such as the new time and size of a
// delayed file, reaches the caller through the assignment at the end; an exit before that leaves
// the caller's event as it was.
bool CArchiver::process(CEvent &event)
{
    FSDB_REQUIRE_SPACE();
    m_Status = Success;
    m_Event = event;
    m_EventGroupGlobalID.clear();
    // An empty source path marks the record or status beside it as not held. Without this reset, a
    // second event for the same file would match by path and be given what was read for the first
    // one.
    m_Prepared.reset();
    m_RowsStatusSource = CPath();
    m_ImportedSource = CPath();
    m_DiskRecordSource = CPath();
    forgetRealFolder();
    ZQ_TRACE << "processing:" << m_Event.toString();
    // The last argument is true outside a batch and for the first event of a batch, and false for
    // later ones. The flag behind it is set after the check has passed, so a failed first check
    // leaves the next event asking in full again.
    if (!m_Space->checkSpaceRoot(false, false, !(m_InBatch && m_VolumeReadInBatch))) {
        ZQ_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot().toString();
        FSDB_EXIT(Abort);
    }
    m_VolumeReadInBatch = m_InBatch;
    const QString arrival = arrivalFolder(m_Event);
    // Counted off before the event is handled, so an event that ends in a skip or a delay is no
    // longer expected either.
    if (!arrival.isEmpty())
        takeArrival(arrival);
    // The counter runs on over events, so a clash in this event shows as a difference from this
    // value, not as a value above zero.
    const quint64 clashesBefore = m_NameClashesMet;
    bool result = false;
    switch (m_Event.getEventType()) {
    case CEvent::ET_FS_FileCreated:
    case CEvent::ET_FS_FileModified:
        // An event of a folder drops what the batch remembers of folders, while a run of created
        // or modified files keeps it.
        if (m_Event.getBool(CEvent::AK_FS_IsDirectory))
            m_BatchFolders.clear();
        result = processCreateOrModify();
        break;
    case CEvent::ET_FS_FileMoved:
        m_BatchFolders.clear();
        result = processMove();
        break;
    case CEvent::ET_FS_FileDeleted:
        m_BatchFolders.clear();
        result = processDelete();
        break;
    default:
        m_BatchFolders.clear();
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(m_Event.getEventType());
        ZQ_ASSERT(false);
        FSDB_EXIT(Error);
    }
    // A clash may have made folder rows virtual.
    if (m_NameClashesMet != clashesBefore)
        m_BatchFolders.clear();
    // No descriptor of a file stays open past its event.
    dropProbedFile();
    // Hands the changed event back, so that a retry compares the disk with the time and size seen
    // now.
    event = m_Event;
    return result;
}

bool CArchiver::canContinue()
{
    // A task, where there is one, has the say; the Space is asked only without it. With neither,
    // the answer is no.
    if (m_Task)
        return m_Task->canContinue(false, true);
    if (m_Space)
        return m_Space->isArchivingPossible();
    ZQ_ASSERT(m_Space);
    return false;
}

// Signals are held from here until endBatch() releases them, so each call needs its endBatch(),
// also after a failure.
void CArchiver::beginBatch()
{
    holdSignals();
    m_InBatch = true;
    m_VolumeReadInBatch = false;
    m_BatchFolders.clear();
    keepRealRoot(true);
    // Without a plan no folder is loaded: nothing to check.
    if (!m_Arrivals.isEmpty() || !m_NameFilter.isEmpty())
        m_NameFilter.revalidate();
}

void CArchiver::endBatch(bool committed)
{
    m_InBatch = false;
    m_BatchFolders.clear();
    keepRealRoot(false);
    // The name filter lives on into the next batch only after a commit: after a rollback it could
    // know names whose rows were never stored. The stamp set here goes with the revalidate() in
    // beginBatch().
    if (!committed)
        m_NameFilter.clear();
    else if (!m_NameFilter.isEmpty())
        m_NameFilter.stamp();
    releaseHeldSignals(committed);
}

// Counts for each folder how many entries the events will bring into it, and grants that folder
// NamesPerArrival names to load for each. Two files created in /a/b give 2 for /a/b, 1 for /a (the
// entry b) and 1 for the root (the entry a). A new call replaces the former plan.
void CArchiver::planArrivals(const QList<CEvent> &events)
{
    m_Arrivals.clear();
    m_LoadBudget.clear();
    m_PlannedFolders.clear();
    const auto plan = [this](const QString &folderText) {
        ++m_Arrivals[folderText];
        m_LoadBudget[folderText] += NamesPerArrival;
    };
    // Created folders and the folders of created files: each may be new,
    // and enters its parent once. A folder of many files is walked up once.
    QSet<QString> walked;
    for (const CEvent &event : events) {
        const QString folder = arrivalFolder(event);
        if (!folder.isEmpty())
            plan(folder);
        const bool createdFolder =
            event.getEventType() == CEvent::ET_FS_FileCreated && event.getBool(CEvent::AK_FS_IsDirectory);
        // Events other than creations bring nothing in. A created file whose folder was walked
        // already has been counted above and needs no second walk; a created folder is walked each
        // time, since its own name is an entry of its parent.
        if ((folder.isEmpty() && !createdFolder) || (!createdFolder && walked.contains(folder)))
            continue;
        if (!createdFolder)
            walked.insert(folder);
        const CPath path = createdFolder ? CPath::fromLocalPath(event.getString(CEvent::AK_FS_FilePath))
                                               .childPath(event.getString(CEvent::AK_FS_FileName))
                                         : CPath::fromLocalPath(folder);
        for (const QPair<QString, QString> &ancestor : path.getNameFolderPairs()) {
            CDBFile parent;
            parent.setPath(ancestor.second);
            const QString parentText = nameGroupFolderText(parent);
            const QString folderEntry = parentText + ancestor.first;
            // An entry planned earlier took the folders above it into the plan at that time; going
            // on would count them twice.
            if (m_PlannedFolders.contains(folderEntry))
                break;
            m_PlannedFolders.insert(folderEntry);
            plan(parentText);
        }
    }
}

// The pointer is kept and used by processCreateOrModify() for each file, so the object must stay
// alive while these events are processed, or be withdrawn by a call with null.
void CArchiver::prefetchContents(const QList<CEvent> &events, CContentPrefetch *prefetch)
{
    m_Prefetch = prefetch;
    if (!prefetch || !m_Space)
        return;
    const CPath root = m_Space->getSpaceRoot();
    for (const CEvent &event : events) {
        const CEvent::EventType type = event.getEventType();
        const quint64 size = event.getUInt64(CEvent::AK_FS_FileSize);
        // Empty files have nothing to read ahead and files above MaxFileSize are too large for it;
        // both go through process() without prepared content.
        if ((type != CEvent::ET_FS_FileCreated && type != CEvent::ET_FS_FileModified)
            || event.getBool(CEvent::AK_FS_IsDirectory) || size == 0 || size > quint64(CContentPrefetch::MaxFileSize))
            continue;
        const CPath source
            = joinEntryPath(root, event.getString(CEvent::AK_FS_FilePath), event.getString(CEvent::AK_FS_FileName));
        if (!source.isEmpty())
            prefetch->add(source);
    }
    prefetch->start();
}

// The entry goes when its count reaches zero, so an empty m_Arrivals means that nothing more is
// expected. A folder that was not planned is ignored.
void CArchiver::takeArrival(const QString &folderText)
{
    const auto expected = m_Arrivals.find(folderText);
    if (expected != m_Arrivals.end() && --expected.value() <= 0)
        m_Arrivals.erase(expected);
}

// Empty for everything but a created file. The text comes from nameGroupFolderText(), as the keys
// in planArrivals() do, so that takeArrival() finds the count made there.
QString CArchiver::arrivalFolder(const CEvent &event)
{
    if (event.getEventType() != CEvent::ET_FS_FileCreated || event.getBool(CEvent::AK_FS_IsDirectory))
        return QString();
    CDBFile file;
    file.setPath(event.getString(CEvent::AK_FS_FilePath));
    return nameGroupFolderText(file);
}

// Made on first use and kept until process() clears it, so all that is recorded for one event
// shares one ID, and an event that needs none creates none.
QByteArray CArchiver::getEventGroupGlobalID()
{
    if (m_EventGroupGlobalID.isEmpty())
        m_EventGroupGlobalID = CGlobalIDGenerator::instance()->createGlobalID();
    return m_EventGroupGlobalID;
}

// ---- created and modified entries ---------------------------------------------------

bool CArchiver::processCreateOrModify()
{
    // Asked before anything is read or written, so a stop takes effect here with the event
    // untouched.
    if (!canContinue())
        FSDB_EXIT(Abort);
    FSDB_REQUIRE_SPACE();
    const bool accepted = m_Event.getEventType() == CEvent::ET_FS_FileModified
        ? m_Event.fsFileModifiedEvent.accepts(&m_Event)
        : m_Event.fsFileCreatedEvent.accepts(&m_Event);
    if (!accepted)
        FSDB_EXIT(Skip);

    const bool isDirectory = m_Event.getBool(CEvent::AK_FS_IsDirectory);
    const bool force = m_Event.getBool(CEvent::AK_FS_Force);
    CPath fullPath;
    const QString folderText = m_Event.getString(CEvent::AK_FS_FilePath);
    const QString name = m_Event.getString(CEvent::AK_FS_FileName);
    // The order matters: isStorableForMembers() may notify the user, and is reached only for an
    // entry whose path on disk could be built.
    if (!eventEntryPath(folderText, name, fullPath) || !isStorableForMembers(folderText, name, isDirectory))
        FSDB_EXIT(Skip);
    const CFileInfo info(fullPath);
    // One status read of the entry itself (a link is not followed) tells
    // what it is and gives a file's size and modification time.
    CPlatformFileSystem::EntryTimes status;
    const bool statusRead = CPlatformFileSystem::entryTimes(info.absoluteFilePath(), false, &status);
    const CPlatformFileSystem::Kind kind = statusRead ? status.kind : kindOf(info);
    // A FIFO, socket, device or link put in a file's place is never read; the
    // import checks again on the descriptor it reads.
    if (kind == CPlatformFileSystem::KindLink) {
        // Only the event of a file looks for a synced row to withdraw; a link met by a folder
        // event is passed over and the rows stay.
        if (!isDirectory)
            return leaveOutReplacedFile(folderText, name, fullPath);
        ZQ_WARNING << "skipping symbolic link" << fullPath.toString();
        FSDB_EXIT(Skip);
    }
    // Must come before the test for KindOther, because kindOf() gives KindOther for a missing
    // entry as well. A name that differs only in letter case counts as missing.
    if (!(statusRead ? existsExactly(info, status) : existsExactly(info))) {
        ZQ_WARNING << "skipping, file/dir does not exist" << fullPath.toString();
        FSDB_EXIT(Skip);
    }
    if (kind == CPlatformFileSystem::KindOther && !isDirectory)
        return leaveOutReplacedFile(folderText, name, fullPath);
    // Left here are a folder event that met something else and a file event that met a folder. The
    // event no longer describes the disk, so a scan has to find out what is there.
    if ((kind == CPlatformFileSystem::KindFolder) != isDirectory)
        return rescan(fullPath, isDirectory ? CRescanErrorInfo::NotADirectory : CRescanErrorInfo::NotAFile);

    if (!isDirectory) {
        // Whatever was read ahead is in hand before the file is probed: no
        // descriptor of the reading thread may be open beside the probes.
        if (m_Prefetch) {
            // Kept with its path; preparedRecord() compares both the path and the content stamp
            // before it uses any of it.
            m_Prepared = m_Prefetch->take(fullPath);
            m_PreparedSource = fullPath;
        }
        // A file that changed after the scan is archived once it is quiet:
        // the retry compares with what it is now.
        QDateTime modified = QDateTime::fromMSecsSinceEpoch(status.modifiedMs, Qt::UTC);
        qint64 size = status.size;
        // Without a status read, the two values above hold nothing from the disk. Either the
        // second read fills them or the branch below does.
        if (!statusRead && !currentState(info, &modified, &size)) {
            modified = info.lastModified().toUTC();
            size = info.size();
        }
        // A later time or any other size delays the file. If the event says 10:00 and 500 bytes
        // and the disk says 10:05 and 500 bytes, the event is set to 10:05 and delayed; the retry
        // finds both equal and goes on, unless the file was written again meanwhile. A disk time
        // older than the event's does not delay.
        if (m_Event.getDateTime(CEvent::AK_FS_FileModifyTime) < modified
            || m_Event.getUInt64(CEvent::AK_FS_FileSize) != quint64(size)) {
            m_Event.setDateTime(CEvent::AK_FS_FileModifyTime, modified);
            m_Event.setUInt64(CEvent::AK_FS_FileSize, quint64(size));
            FSDB_EXIT(Delay);
        }
        // A forced event goes on even with a file in use. As it skips the probe, its digest is
        // taken by rowsFromDisk() instead of by the import.
        if (!force && !probeUnusedFile(fullPath)) {
            ZQ_LOG << "file is in use, delayed:" << fullPath.toString();
            FSDB_EXIT(Delay);
        }
    }

    CDBFile file;
    CDBVersion version;
    // The lock probe above has just opened the file for reading: its digest
    // comes from the import, which reads the content anyway (a version
    // recorded already is taken whole from its row).
    const bool digestOnImport = !isDirectory && !force;
    if (!rowsFromDisk(fullPath, isDirectory, file, version, digestOnImport, statusRead ? &status : nullptr))
        FSDB_EXIT(Error);
    if (statusRead && !isDirectory) {
        m_RowsStatus = status;
        m_RowsStatusSource = fullPath;
    }
    if (!forcePath(file))
        return false;
    if (isDirectory ? !createDirectory(file) : !createFileVersion(file, version))
        return false;
    // An identical file was recorded already: nothing to correct either.
    if (m_Status == Skip)
        return true;
    // File times on disk are left alone when the row kept the event's folder and name and the
    // times already agree. A row that was given another path or name goes through the correction
    // without that comparison.
    if (isDirectory)
        correctTimeStampsInFS(file);
    else if (!(file.getPath() == folderText && file.getName() == name && timesKept(fullPath, file, version)))
        correctTimeStampsInFS(file, version);
    FSDB_EXIT(Success);
}

// ---- helpers ---------------------------------------------------------------------------

bool CArchiver::eventEntryPath(const QString &folderText, const QString &name, CPath &fullPath) const
{
    // The scanner leaves such names out; an older event may still carry one.
    const QString joined = folderText + QLatin1Char('/') + name;
    // Folder and name are tested together. The replacement character is what decoding leaves where
    // bytes were not valid text, so a path built from such a name would not lead back to the
    // entry.
    if (name.isEmpty() || joined.contains(QLatin1Char('\\')) || joined.contains(QChar::ReplacementCharacter)
        || !buildEntryPath(folderText, name, fullPath)) {
        ZQ_WARNING << "name cannot be stored, event skipped:" << folderText << name;
        return false;
    }
    return true;
}

// An invalid name is reported before an excessive length, so an entry with both faults counts as
// Name.
CArchiver::Unstorable CArchiver::unstorableFor(const QString &folderText, const QString &name, bool isDirectory) const
{
    if (isPathOrFileNameInvalid(folderText, name))
        return Unstorable::Name;
    return isBeyondPathBudget(folderText, name, isDirectory) ? Unstorable::Length : Unstorable::No;
}

// The answer depends on the path alone. Whether the place was told before decides only about the
// warning, the mark in the history and the notification.
bool CArchiver::isStorableForMembers(const QString &folderText, const QString &name, bool isDirectory)
{
    Unstorable why = unstorableFor(folderText, name, isDirectory);
    if (why == Unstorable::No)
        return true;
    // Everything below a refused folder is refused with it: the user hears
    // of the folder, once.
    QString placeFolder = folderText;
    QString placeName = name;
    QString above = QStringLiteral("/");
    // Searches from the root down for the topmost refused folder. For x.txt in /ok/bad/sub with
    // bad refused, "ok" passes, "bad" is tested below "/ok/" and the loop ends there; every entry
    // below bad then reports the same place. If no folder is refused, the entry itself stays the
    // place.
    for (const QString &folder : folderText.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const Unstorable folderWhy = unstorableFor(above, folder, true);
        if (folderWhy != Unstorable::No) {
            why = folderWhy;
            placeFolder = above;
            placeName = folder;
            break;
        }
        above += folder + QLatin1Char('/');
    }
    if (!isToldFirstTime(placeFolder + placeName))
        return false;
    const bool tooLong = why == Unstorable::Length;
    ZQ_WARNING << (tooLong ? "path too long for the other members, entry left out:"
                           : "name the other members cannot use, entry left out:")
               << placeFolder << placeName;
    const quint32 historyID = m_Event.getUInt(CEvent::AK_HistoryID);
    const QString details = tooLong ? tr("The path is too long for the other members of the Space; it is not synchronised.")
                                    : tr("The name cannot be used by the other members of the Space; it is not synchronised.");
    if (historyID != 0 && !history()->updateHistoryEventDetails(historyID, History::H_S_UPLOAD_FAILED, details))
        ZQ_WARNING << "unable to mark the change failed in the history" << historyID;
    notifyInvalidPathName(placeName);
    return false;
}

// Asking also records: the first call for a place returns true and later ones false. The set is
// shared by all archivers of the process, hence the mutex, and lasts until the process ends. The
// key holds the Space and its root, so the same place under a new root is told again.
bool CArchiver::isToldFirstTime(const QString &place) const
{
    static QMutex mutex;
    static QSet<QString> told;
    const QString key = QString::number(m_Space->getSpaceID()) + QLatin1Char(':') + m_Space->getSpaceRoot().toString()
        + QLatin1Char(':') + place;
    QMutexLocker lock(&mutex);
    if (told.contains(key))
        return false;
    told.insert(key);
    return true;
}

// Follows a link, unlike the status read in processCreateOrModify(). On failure both outputs stay
// as they were.
bool CArchiver::currentState(const CFileInfo &info, QDateTime *modified, qint64 *size)
{
    CPlatformFileSystem::EntryTimes status;
    if (!CPlatformFileSystem::entryTimes(info.absoluteFilePath(), true, &status))
        return false;
    *modified = QDateTime::fromMSecsSinceEpoch(status.modifiedMs, Qt::UTC);
    *size = status.size;
    return true;
}

bool CArchiver::hasLeftItsPlace(const CDBFile &row) const
{
    // The archiver's rows follow the folder: a real row with nothing at its
    // exact place, or with an entry of the other kind there (a folder
    // renamed onto the name of a file removed meanwhile), is a change still
    // queued.
    const CPath root = m_Space ? m_Space->getSpaceRoot() : CPath();
    // Where the place cannot be worked out, the row counts as still in place, so a missing root
    // does not make every row look moved away.
    if (root.isEmpty())
        return false;
    const CPath path = joinEntryPath(root, row.getPath(), row.getName());
    if (path.isEmpty())
        return false;
    const CFileInfo info(path);
    if (!existsExactly(info))
        return true;
    // A file row with a folder at its place gives false != true and has left. A link is not
    // KindFolder, so it makes a folder row count as gone but not a file row.
    return row.isDirectory() != (kindOf(info) == CPlatformFileSystem::KindFolder);
}

// Letter case counts: with "a.txt" on disk, "A.txt" does not exist, even on a file system that
// would open it.
bool CArchiver::existsExactly(const CFileInfo &info)
{
    return info.exists(Qt::CaseSensitive);
}

bool CArchiver::existsExactly(const CFileInfo &info, const CPlatformFileSystem::EntryTimes &status)
{
    // The status was read with exactly this letter case: only a file system
    // that ignores case leaves a doubt, which the file information settles.
    return CPlatformFileSystem::existsExactCase(info.absoluteFilePath(), status) == CPlatformFileSystem::ExactCaseExists
        || existsExactly(info);
}

CPlatformFileSystem::Kind CArchiver::kindOf(const CFileInfo &info)
{
    // The link test comes first because Qt's isDir() and isFile() answer for the target of a link.
    // KindOther is also the result for a missing entry, so callers have to check existence
    // themselves.
    if (info.isSymLink())
        return CPlatformFileSystem::KindLink;
    if (info.isDir())
        return CPlatformFileSystem::KindFolder;
    return info.isFile() ? CPlatformFileSystem::KindFile : CPlatformFileSystem::KindOther;
}

bool CArchiver::isLinkOrSpecialFile(const CFileInfo &info)
{
    // A link counts without an existence check, which keeps one with a missing target in. For the
    // rest existence is needed, or a missing entry would pass as a special file.
    return info.isSymLink() || (existsExactly(info) && !info.isDir() && !info.isFile());
}

// Moves the row of the replaced file to its trashed form and leaves the disk untouched. It ends in
// Skip when no row is known at that place, and in Error when the rows cannot be read.
bool CArchiver::leaveOutReplacedFile(const QString &folderText, const QString &name, const CPath &fullPath)
{
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::listByPathAndName(m_Space->getSpaceID(), folderText, name,
                                                           RealFilesOutsideTrash, &ok);
    // One place outside the trash may hold one real file row at most; with two it would be unclear
    // which one to withdraw.
    if (!ok || rows.size() > 1) {
        zqPrintAssert("(ok && sourcePaths.size() <= 1)", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    if (rows.isEmpty()) {
        if (QFileInfo(fullPath.toString()).isSymLink())
            ZQ_WARNING << "skipping symbolic link" << fullPath.toString();
        else
            ZQ_WARNING << "skipping, not a regular file:" << fullPath.toString();
        FSDB_EXIT(Skip);
    }
    // The other members drop the file as if it were deleted; what is on this
    // disk now is left alone. Its row leaves with it, so the user is told
    // once, not at every scan.
    ZQ_WARNING << "a synced file was replaced by a link or a special file, it leaves the Space:"
               << fullPath.toString();
    CDBFile source = rows.first();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(CDBGlobal::currentMSecs(), Qt::UTC);
    CDBFile target = trashedForm(source, m_Space->getLocalDevice(), now);
    CDBFile noMoveRoot;
    if (!forcePath(target) || !moveFileOrDir(source, target, noMoveRoot))
        return false;
    // Sent only after the row has moved, so a failed move does not announce a file that is still
    // in the Space.
    CNotificationEvent notification(CNotificationEvent::NET_FileReplacedBySpecialFile);
    notification.setSpaceName(m_Space->getName());
    notification.setFilePath(name);
    sNotificationCenter()->addEvent(notification);
    FSDB_EXIT(Success);
}

bool CArchiver::rescan(const CPath &path, CRescanErrorInfo::Error error)
{
    if (setRescanErrorAndTriggerScan(path, error))
        FSDB_EXIT(Rescan);
    return false;
}

// Takes the record from the first source that serves: the content read ahead, the status already
// read, or a new look at the path. Then it derives both rows from that record.
bool CArchiver::rowsFromDisk(const CPath &fullPath, bool isDirectory, CDBFile &file, CDBVersion &version,
                             bool digestOnImport, const CPlatformFileSystem::EntryTimes *status)
{
    CFileRecord record;
    if (!preparedRecord(fullPath, status, record)) {
        const CPath root = m_Space->getSpaceRoot();
        const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
        record = status ? CFileRecord::fromStatus(fullPath, root, *status, volume)
                        : CFileRecord::fromPath(CFileInfo(fullPath), root, volume);
    }
    // The caller has checked the kind before; this catches a record that disagrees with it, so no
    // folder row is made from a file or the reverse.
    if (record.isDirectory() != isDirectory) {
        ZQ_ASSERT(record.isDirectory() == isDirectory);
        return false;
    }
    // Stored before the record may be marked as outside the file system below, so diskRecordOf()
    // hands out the record as it was read.
    m_DiskRecord = record;
    m_DiskRecordSource = fullPath;
    // A record outside the file system gives no fingerprint and reads
    // nothing: the version's digest stays empty until the import sets it.
    if (digestOnImport)
        record.setNotInFileSystem(true);
    return entryFromRecord(record, file, version);
}

bool CArchiver::preparedRecord(const CPath &fullPath, const CPlatformFileSystem::EntryTimes *status,
                               CFileRecord &record) const
{
    if (!m_Prepared || !m_Prepared->hasRecord || !(m_PreparedSource == fullPath))
        return false;
    // The stamp ties the record to the content it was read from. If the file has changed since,
    // the stamps differ and the caller reads it anew.
    CPlatformFileSystem::ContentStamp stamp;
    if (status)
        stamp = status->stamp;
    else if (!CPlatformFileSystem::entryStamp(fullPath.toString(), &stamp))
        return false;
    if (stamp != m_Prepared->stamp)
        return false;
    record = m_Prepared->record;
    // The volume information comes from the Space now, as it does for the records that
    // rowsFromDisk() makes itself.
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    record.setVolume(&volume);
    return true;
}

// Compares times only, so no space root is passed for the record. The disk is read again only if
// the import did not leave a status for this very path.
bool CArchiver::timesKept(const CPath &fullPath, const CDBFile &file, const CDBVersion &version) const
{
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    // The import has just read the path's status, after its copy.
    const CFileRecord disk = m_ImportedSource == fullPath
        ? CFileRecord::fromStatus(fullPath, CPath(), m_ImportedStatus, volume)
        : CFileRecord::timesOnDisk(fullPath, volume);
    return fileTimesAgree(disk, CFileRecord::fromVersionRow(file, version, volume));
}

CFileRecord CArchiver::diskRecordOf(const CPath &fullPath) const
{
    // Holds for the event being processed, as process() clears the path; any other path is read
    // from disk.
    if (m_DiskRecordSource == fullPath)
        return m_DiskRecord;
    return CFileRecord::fromPath(CFileInfo(fullPath), m_Space->getSpaceRoot(), m_Space->getSpaceVolumeInfo());
}

// A false result means a known difference only when ok is true. ok stays false when the kinds
// differ or the version cannot be loaded, so callers have to look at both.
bool CArchiver::rowMatchesDisk(const CDBFile &row, const CPath &fullPath, bool *ok,
                               const CPlatformFileSystem::EntryTimes *status)
{
    *ok = false;
    const CFSVolumeInfo volume = m_Space->getSpaceVolumeInfo();
    const CPath root = m_Space->getSpaceRoot();
    const CFileRecord disk = status ? CFileRecord::fromStatus(fullPath, root, *status, volume)
                                    : CFileRecord::fromPath(CFileInfo(fullPath), root, volume);
    if (row.isDirectory()) {
        if (!disk.isDirectory())
            return false;
        return sameEntry(disk, CFileRecord::fromDirectoryRow(row, volume), false, ok);
    }
    if (disk.isDirectory())
        return false;
    const quint32 inFS = row.getCurrentVersionIDInFS();
    if (inFS == 0) {
        // No version of it is recorded in the folder: whatever is there now
        // is not what the row knows.
        *ok = true;
        return false;
    }
    bool loaded = false;
    const CDBVersion current = CDBVersion::getByID(inFS, &loaded);
    if (!loaded || !current.isValid()) {
        zqPrintAssert("ok && currentVersionInFS.isValid()", __FILE__, __LINE__);
        return false;
    }
    // File contents are compared only if the user's setting asks for it.
    const bool compareContent = sSettings()->getBool(SettingID::HashCompareFiles);
    return sameEntry(disk, CFileRecord::fromVersionRow(row, current, volume), compareContent, ok);
}

// The disk record is taken by value because it may be changed here. Where the disk gives no
// creation time, the recorded one is filled in, so that its absence does not count as a
// difference.
bool CArchiver::sameEntry(CFileRecord disk, const CFileRecord &recorded, bool compareContent, bool *ok)
{
    if (!disk.hasCreateTime())
        disk.setCreateTime(recorded.getCreateTime());
    return CFileRecord::isSame(disk, recorded, compareContent, ok);
}

// Bits inside DiskAttributeMask come from the disk, the others stay as stored, so attributes this
// disk cannot express are not lost. If the mask were 0x03, stored 0x15 and disk 0x02 would give
// 0x14 | 0x02 = 0x16.
quint32 CArchiver::keptPeerAttributes(quint32 stored, quint32 fromDisk)
{
    return (stored & ~DiskAttributeMask) | (fromDisk & DiskAttributeMask);
}

// Path and name stay those of the row. The version in the folder and the file system ID become 0,
// since a trashed row no longer stands for an entry on disk.
CDBFile CArchiver::trashedForm(const CDBFile &row, quint32 trasherID, const QDateTime &trashTime) const
{
    CDBFile trashed = row;
    trashed.detach();
    trashed.setFlag(CDBFileFlag::Virtual | CDBFileFlag::NameConflict, false);
    trashed.setFlag(CDBFileFlag::Trashed, true);
    trashed.setTrasherID(trasherID);
    trashed.setTrashTime(trashTime);
    trashed.setCurrentVersionIDInFS(0);
    trashed.setFSID(0);
    return trashed;
}

QList<CDBFile> CArchiver::listContentOf(const CDBFile &folder, bool *ok) const
{
    // A row with an empty folder text lies in the root, which needs "/" for the child path to be
    // built.
    CPath folderPath = CPath::fromLocalPath(folder.getPath().isEmpty() ? QStringLiteral("/") : folder.getPath());
    folderPath = folderPath.childPath(folder.getName());
    // An empty list is also the result for an empty folder, so ok has to be checked before the
    // list is taken as complete.
    if (folderPath.isEmpty()) {
        *ok = false;
        return {};
    }
    // Entries outside the trash that are visible, at any depth; the folder
    // text is matched literally.
    const int visibleOutsideTrash = 8;
    return CDBFile::listBelow(folder.getSpaceID(), folderPath, CPath(), visibleOutsideTrash, true, 0, QString(), true,
                              QDateTime(), ok);
}

bool CArchiver::queueEventOut(CEvent &event, quint32 historyID, quint32 fileID, quint32 versionID,
                              const QString &oldPath, const QString &oldName)
{
    // An invalid event is refused here and does not reach the outgoing queue.
    if (!event.isValid())
        return false;
    return sSpaceManager()->insertEventOut(event, *m_Space, historyID, fileID, versionID, oldPath, oldName);
}
