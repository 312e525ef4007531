/*
 * Carries out one local purge or unpurge event at a time and holds the groundwork such steps
 * share: a status, signals for changed rows, and the checks that decide whether an entry's path
 * may be used below the Space root. process() copies the event into m_Event, picks a handler by
 * its type and copies the event back. Row signals go straight to the switchboard or wait in two
 * lists until the caller's transaction has ended. Path building joins text first and then resolves
 * links. In a batch, keepRealRoot() and forgetRealFolder() set how long resolved paths and the
 * root's descriptor are reused.
 */
#include "sync/CFSDBOperations.h"
#include "sync/CSpaceFileCache.h"

#include <QFileInfo>
#include <QMetaEnum>

#include <cerrno>

#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpace.h"
#include "core/CSpaceTask.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "events/EventTexts.h"
#include "fs/CFSLock.h"
#include "misc/CSpacePathBudget.h"
#include "sync/FSDBExit.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFile.h"
#include "system/platform/CPlatformFileLock.h"
#include "threading/logging/CContext.h"
#include "threading/logging/CLogStream.h"

namespace {

// Root, folder text and name joined for the length test: the folder text is
// taken relative to the root, the name as one component.
CPath joinForLengthTest(const CPath &root, const QString &path, const QString &name)
{
    // With folder "/docs" and name "a.txt" the result is the root followed by /docs/a.txt. An
    // empty folder text counts as "/", and an empty name or "/" means the folder itself.
    CPath full = root;
    full += CPath::fromLocalPath(path.isEmpty() ? QStringLiteral("/") : path);
    if (name.isEmpty() || name == QLatin1String("/"))
        return full;
    // childPath() gives an empty path for a name such as "x/y"; the fallback below appends it as
    // text, so that the caller still measures the whole length and not just the folder's.
    const CPath child = full.childPath(name);
    if (!child.isEmpty())
        return child;
    // A name that is no single component is refused by the name rules; its
    // length is measured all the same.
    full += CPath::fromLocalPath(QLatin1Char('/') + name);
    return full;
}

// The real path of the deepest existing folder at or above the path.
QString realPathOfExistingAncestor(CPath path)
{
    // With /s/a/b where only /s exists, the loop tries /s/a/b, then /s/a, and returns the real
    // path of /s. The parameter is taken by value because it is shortened on the way.
    while (!path.isEmpty()) {
        const QString real = QFileInfo(path.toString()).canonicalFilePath();
        // QFileInfo gives an empty canonical path for something that does not exist, which is the
        // sign to climb one step.
        if (!real.isEmpty())
            return real;
        // The top of the file system is the last candidate; without this stop the climb would
        // depend on what its parent is.
        if (path.isRootOnly())
            break;
        path = path.getParent();
    }
    return QString();
}

} // namespace

// Both pointers are kept as given, and either may be null. ET_EndOfStream only fills m_Event until
// process() stores a real event; process() itself has no handler for that type.
CFSDBOperations::CFSDBOperations(CSpace *space, CSpaceTask *task)
    : m_Event(CEvent::ET_EndOfStream)
    , m_Status(Success)
    , m_Space(space)
    , m_Task(task)
{
    // Queued connections copy their arguments into an event, so Qt must know the argument types
    // before the first signal is queued.
    CSwitchBoard::registerMetaTypes();
    CSwitchBoard *hub = sSwitchBoard();
    bool connect_result = connect(this, &CFSDBOperations::fileEntryChanged, hub, &CSwitchBoard::fileEntryChanged,
                                  Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CFSDBOperations::versionEntryChanged, hub, &CSwitchBoard::versionEntryChanged,
                             Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    // The hub is the context object, so the lambda runs on the hub's thread, and Qt drops the
    // connection if the hub is destroyed. Files are announced before versions, whatever order they
    // were changed in.
    connect_result = connect(
        this, &CFSDBOperations::entriesChanged, hub,
        [hub](const QList<CDBFile> &files, const QList<CDBVersion> &versions) {
            for (const CDBFile &file : files)
                emit hub->fileEntryChanged(file);
            for (const CDBVersion &version : versions)
                emit hub->versionEntryChanged(version);
        },
        Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result =
        connect(this, &CFSDBOperations::fileDelayed, hub, &CSwitchBoard::fileDelayed, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result =
        connect(this, &CFSDBOperations::fileUndelayed, hub, &CSwitchBoard::fileUndelayed, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &CFSDBOperations::fileAllUndelayed, hub, &CSwitchBoard::fileAllUndelayed,
                             Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CFSDBOperations::~CFSDBOperations()
{
    // Both descriptors belong to this object. One can still be open here when the last probed file
    // was not imported or when no forgetRealFolder() followed the last use of the root.
    CPlatformFile::close(m_ProbedHandle);
    CPlatformFile::close(m_HeldRootHandle);
}

// ---- frame ------------------------------------------------------------------

bool CFSDBOperations::exitProcessing(Status status)
{
    // An unchanged status is neither logged nor stored again, so a failure passed up through
    // several callers is logged where it first appears. Going from Success to Delay logs the event
    // and returns false; going from Success to Skip logs nothing and returns true.
    if (status != m_Status) {
        if (status != Success && status != Skip) {
            ZQ_LOG << QStringLiteral("Status changed from %1 to %2").arg(statusToString(m_Status), statusToString(status));
            ZQ_LOG << m_Event.toString();
        }
        m_Status = status;
    }
    return m_Status == Success || m_Status == Skip;
}

bool CFSDBOperations::process(CEvent &event)
{
    FSDB_REQUIRE_SPACE();
    // The status of the previous event must not carry over, because exitProcessing() compares with
    // it and getStatus() reports it.
    m_Status = Success;
    // The handlers take no arguments: they read the event from m_Event and may change it there,
    // which is why it is copied back after the switch.
    m_Event = event;
    ZQ_TRACE << "processing:" << m_Event.toString();
    // The root is checked before any handler runs, so that a folder that has gone, such as an
    // unmounted one, ends in Abort and no handler works on it.
    if (!m_Space->checkSpaceRoot(false, false)) {
        ZQ_CRITICAL << "space root does not exist:" << m_Space->getSpaceRoot().toString();
        FSDB_EXIT(Abort);
    }
    bool result = false;
    switch (m_Event.getEventType()) {
    case CEvent::ET_PurgeFile:
        result = processPurgeFile();
        break;
    case CEvent::ET_PurgeDirectory:
        result = processPurgeDirectory();
        break;
    case CEvent::ET_UnPurgeFileVersion:
        result = processUnPurgeFileVersion();
        break;
    // The three unpurge types for folders and whole Spaces share one handler, which can still tell
    // them apart by the type in m_Event.
    case CEvent::ET_UnPurgeDirectory:
    case CEvent::ET_UnPurgeSpace:
    case CEvent::ET_UnPurgeSpaceFromBackup:
        result = processUnPurgeDirectory();
        break;
    default:
        ZQ_CRITICAL << "unexpected event type" << eventTypeToString(m_Event.getEventType());
        ZQ_ASSERT(false);
        FSDB_EXIT(Error);
    }
    event = m_Event;
    return result;
}

bool CFSDBOperations::canContinue()
{
    // The task decides when there is one; otherwise the Space says whether purging is possible.
    // With neither, the answer is no.
    if (m_Task)
        return m_Task->canContinue(false, true);
    if (m_Space)
        return m_Space->isPurgePossible();
    ZQ_ASSERT(m_Space);
    return false;
}

// ---- row and delay signals ------------------------------------------------------

bool CFSDBOperations::isActivePhase() const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    return ACTIVE_PHASE(m_Space->getPhase());
}

void CFSDBOperations::signalFileEntryChanged(const CDBFile &file)
{
    if (!isActivePhase())
        return;
    if (!file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    emitFileEntryChanged(file);
}

void CFSDBOperations::signalFileEntryChanged(const QList<CDBFile> &files)
{
    if (!isActivePhase())
        return;
    // The list is cut at the first invalid row: if the second of three is invalid, the first has
    // already been passed on and the third is not.
    for (const CDBFile &f : files) {
        if (!f.isValid()) {
            ZQ_ASSERT(f.isValid());
            return;
        }
        emitFileEntryChanged(f);
    }
}

void CFSDBOperations::signalVersionEntryChanged(const CDBVersion &version)
{
    if (!isActivePhase())
        return;
    if (!version.isValid()) {
        ZQ_ASSERT(version.isValid());
        return;
    }
    emitVersionEntryChanged(version);
}

// The phase and validity checks lie in the callers, so they apply when a row is handed over and
// are not repeated when held rows are released.
void CFSDBOperations::emitFileEntryChanged(const CDBFile &file)
{
    if (m_HoldSignals)
        m_HeldFiles.append(file);
    else
        emit fileEntryChanged(file);
}

void CFSDBOperations::emitVersionEntryChanged(const CDBVersion &version)
{
    if (m_HoldSignals)
        m_HeldVersions.append(version);
    else
        emit versionEntryChanged(version);
}

// Ends the hold for both outcomes. A row changed twice during the hold is in the list twice, and
// both states are sent in the order they were made.
void CFSDBOperations::releaseHeldSignals(bool committed)
{
    m_HoldSignals = false;
    const QList<CDBFile> files = std::move(m_HeldFiles);
    const QList<CDBVersion> versions = std::move(m_HeldVersions);
    // Clearing makes sure that the next hold starts with empty lists, whatever state the move left
    // them in.
    m_HeldFiles.clear();
    m_HeldVersions.clear();
    if (!committed)
        return;
    if (!files.isEmpty() || !versions.isEmpty())
        emit entriesChanged(files, versions);
}

void CFSDBOperations::signalVersionEntryChanged(const QList<CDBVersion> &versions)
{
    if (!isActivePhase())
        return;
    for (const CDBVersion &v : versions) {
        if (!v.isValid()) {
            ZQ_ASSERT(v.isValid());
            return;
        }
        emitVersionEntryChanged(v);
    }
}

// Needs no m_Space, since the Space comes as an id, so an instance made with a null Space can call
// it. The result says whether a signal was sent; m_Status is not touched.
bool CFSDBOperations::signalDelayedEventInfo(const CEvent &event, quint32 spaceID, bool delayed)
{
    CEvent copy = event;
    QString path;
    QString name;
    switch (copy.getEventType()) {
    case CEvent::ET_FS_FileCreated:
        path = copy.fsFileCreatedEvent.getFilePath();
        name = copy.fsFileCreatedEvent.getFileName();
        break;
    case CEvent::ET_FS_FileModified:
        path = copy.fsFileModifiedEvent.getFilePath();
        name = copy.fsFileModifiedEvent.getFileName();
        break;
    default:
        ZQ_CRITICAL << QStringLiteral("unexpected event type signalled %1")
                           .arg(delayed ? QStringLiteral("delayed") : QStringLiteral("undelayed"))
                    << eventTypeToString(copy.getEventType());
        ZQ_ASSERT(false);
        return false;
    }
    // The two false arguments say that the entry is no folder and is not in the trash.
    if (delayed)
        emit fileDelayed(spaceID, path, name, false, false, ZQ::FDT_LocalFSEvent);
    else
        emit fileUndelayed(spaceID, path, name, false, false, ZQ::FDT_LocalFSEvent);
    return true;
}

void CFSDBOperations::signalAllFSEventsUndelayed(quint32 spaceID)
{
    emit fileAllUndelayed(spaceID, ZQ::FDT_LocalFSEvent);
}

// ---- path checks ------------------------------------------------------------

bool CFSDBOperations::isPathTooLong(const QString &path, const QString &name, bool isDirectory) const
{
    // Without a Space there is no root to measure from, so the entry counts as too long and the
    // caller does not go on with it.
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return true;
    }
    return isPathTooLong(m_Space->getSpaceRoot(), path, name, isDirectory);
}

bool CFSDBOperations::isPathTooLong(const CPath &root, const QString &path, const QString &name, bool isDirectory)
{
    return joinForLengthTest(root, path, name).isTooLong(isDirectory);
}

bool CFSDBOperations::isBeyondPathBudget(const QString &path, const QString &name, bool isDirectory) const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return true;
    }
    return isBeyondPathBudget(*m_Space, path, name, isDirectory);
}

bool CFSDBOperations::isBeyondPathBudget(const CSpace &space, const QString &path, const QString &name,
                                         bool isDirectory)
{
    // Either root can be the longer one, so both are tested. An entry that fits below this Space's
    // short root is still refused when it would not fit below the longest one.
    return isPathTooLong(CSpacePathBudget::longestRoot(), path, name, isDirectory)
        || isPathTooLong(space.getSpaceRoot(), path, name, isDirectory);
}

bool CFSDBOperations::isPathInvalid(const QString &path)
{
    // Split at '/' only: a '\' inside a name stays in it and is refused by
    // the name rules, as a member on Windows would have to.
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty parts are skipped, so "/a//b/" is judged as "a" and "b", while "" and "/" have no
    // components and are valid.
    for (const QString &component : components) {
        if (CPath::isFileNameInvalid(component, false))
            return true;
    }
    return false;
}

bool CFSDBOperations::isPathOrFileNameInvalid(const QString &path, const QString &name)
{
    // This pair stands for the Space root itself, whose name "/" is not an ordinary entry name and
    // so is not put to the name rules.
    if (path.isEmpty() && name == QLatin1String("/"))
        return false;
    return isPathInvalid(path) || CPath::isFileNameInvalid(name, false);
}

void CFSDBOperations::checkPathInvalid(CDBFile &file)
{
    // Entries in the trash are not judged and lose the flag. The length is measured below this
    // Space's own root, not against the path budget for members.
    const bool invalid = !file.isTrashed()
        && (isPathTooLong(file.getPath(), file.getName(), file.isDirectory())
            || isPathOrFileNameInvalid(file.getPath(), file.getName()));
    if (!invalid) {
        // Only InvalidPathName is cleared. Virtual stays, because an entry can be virtual for
        // another reason, such as a name conflict.
        file.setFlag(CDBFileFlag::InvalidPathName, false);
        return;
    }
    ZQ_WARNING << "path or name cannot be used in this folder, entry kept as virtual:" << file.getPath()
               << file.getName();
    // Both flags are set on the value alone. Each call for a refused entry logs and notifies
    // again, even when the flags were already set.
    file.setFlag(CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName, true);
    notifyInvalidPathName(file.getName());
}

void CFSDBOperations::notifyInvalidPathName(const QString &name)
{
    if (m_Space)
        notifyInvalidPathName(*m_Space, name);
}

void CFSDBOperations::notifyInvalidPathName(const CSpace &space, const QString &name)
{
    if (!ACTIVE_PHASE(space.getPhase()))
        return;
    CNotificationEvent notification(CNotificationEvent::NET_InvalidPathName);
    notification.setSpaceName(space.getName());
    notification.setFilePath(name);
    sNotificationCenter()->addEvent(notification);
}

// Compares the flags before and after checkPathInvalid() to find out whether the row needs
// writing. An entry already marked as invalid and still invalid causes no write and no row signal.
bool CFSDBOperations::checkPathInvalidAndUpdateDB(CDBFile &file)
{
    // A row not stored yet has no ID, which the full row test requires.
    const bool valid = file.getID() == 0 ? !file.isNull() && CDBFileFlag().isValid(file.getFlags()) : file.isValid();
    if (!valid) {
        zqPrintAssert("file.isValid()", __FILE__, __LINE__);
        FSDB_EXIT(Error);
    }
    const quint32 oldFlags = file.getFlags();
    checkPathInvalid(file);
    const quint32 newFlags = file.getFlags();
    // An entry with ID 0 has no row to update; it leaves with its new flags in the value, for the
    // caller to store.
    if (file.getID() != 0 && newFlags != oldFlags) {
        CDBAPI api;
        const bool invalid = (newFlags & CDBFileFlag::InvalidPathName) != 0;
        // An entry that cannot exist in the folder must not be recorded as having a version there,
        // so one call stores the flags and clears that version.
        const bool stored = invalid ? api.setFileFlagsAndClearVersionInFS(file.getID(), newFlags)
                                    : api.setFileFlags(file.getID(), newFlags);
        if (!stored)
            FSDB_EXIT(Error);
        if (invalid) {
            // The value passed in must follow the stored row, since it is what gets signalled next
            // and what the caller goes on using.
            file.setCurrentVersionIDInFS(0);
            file.setFSID(0);
        }
        signalFileEntryChanged(file);
    }
    FSDB_EXIT(Success);
}

void CFSDBOperations::keepRealRoot(bool on)
{
    m_KeepRealRoot = on;
    m_KeptRoot = CPath();
    m_KeptRealRoot.clear();
    // Runs for both settings: after switching off, heldRootHandle() no longer hands out the
    // descriptor, so it has to be closed here.
    forgetRealFolder();
}

void CFSDBOperations::forgetRealFolder()
{
    // The root's real path is left alone, since it is kept for the whole batch; only the folder
    // verdict and the descriptor end with the event.
    m_KeptFolder = CPath();
    CPlatformFile::close(m_HeldRootHandle);
    // The number must be forgotten along with the close: the system may give it to another file,
    // which a second close would then hit.
    m_HeldRootHandle = CPlatformFile::InvalidHandle;
    m_HeldRoot = CPath();
}

// The descriptor stays the property of this object, so callers must not close it or keep it across
// forgetRealFolder(). Asking for a different root closes the one held before, after which the old
// number is no longer valid.
int CFSDBOperations::heldRootHandle(const CPath &root) const
{
    if (!m_KeepRealRoot)
        return CPlatformFile::InvalidHandle;
    if (m_HeldRootHandle != CPlatformFile::InvalidHandle && m_HeldRoot == root)
        return m_HeldRootHandle;
    CPlatformFile::close(m_HeldRootHandle);
    m_HeldRootHandle = CPlatformFile::openFolder(root.toString());
    // A failed open leaves no root recorded, so the next call tries again.
    m_HeldRoot = m_HeldRootHandle != CPlatformFile::InvalidHandle ? root : CPath();
    return m_HeldRootHandle;
}

QString CFSDBOperations::realRootOf(const CPath &root) const
{
    // An empty real path is not taken as an answer, so a root that could not be resolved earlier
    // is looked up again.
    if (m_KeepRealRoot && !m_KeptRealRoot.isEmpty() && m_KeptRoot == root)
        return m_KeptRealRoot;
    const QString real = QFileInfo(root.toString()).canonicalFilePath();
    if (m_KeepRealRoot) {
        m_KeptRoot = root;
        m_KeptRealRoot = real;
    }
    return real;
}

CPath CFSDBOperations::joinEntryPath(const CPath &root, const QString &folderText, const QString &name,
                                     const char **refusal)
{
    // The reason is a string literal, so the pointer handed out stays valid after the return. It
    // is written only on refusal; callers see success by the path not being empty.
    const auto refuse = [refusal](const char *why) {
        if (refusal)
            *refusal = why;
        return CPath();
    };
    CPath path = root;
    path += CPath::fromLocalPath(folderText.isEmpty() ? QStringLiteral("/") : folderText);
    // An empty name or "/" leaves the path at the folder itself; with an empty folder text as
    // well, the result is the Space root.
    if (!name.isEmpty() && name != QLatin1String("/")) {
        path = path.childPath(name);
        if (path.isEmpty())
            return refuse("refusing an entry name that is no single component:");
    }
    // The file cache lies below the root but holds the engine's own files, so the test that
    // follows excludes it explicitly. Case matters in both comparisons.
    const CPath cache = root.childPath(CSpaceFileCache::BaseFolderName);
    if (!path.isSubPath(root, Qt::CaseSensitive) || path.isSubPath(cache, Qt::CaseSensitive))
        return refuse("refusing a path outside the Space folder:");
    return path;
}

bool CFSDBOperations::buildEntryPath(const QString &folderText, const QString &name, CPath &fullPath) const
{
    // Emptied first, so that after a false return the caller does not hold a path from an earlier
    // call.
    fullPath = CPath();
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    const CPath root = m_Space->getSpaceRoot();
    if (root.isEmpty()) {
        ZQ_CRITICAL << "no Space root for" << folderText << name;
        return false;
    }
    const char *refusal = nullptr;
    const CPath path = joinEntryPath(root, folderText, name, &refusal);
    if (path.isEmpty()) {
        ZQ_CRITICAL << refusal << folderText << name;
        return false;
    }
    // Nothing is written through a symbolic link that leads out of the root.
    if (path != root) {
        // The folder is judged rather than the entry, because the entry may not exist yet. The
        // root itself needs no such test, and its parent would lie outside it.
        const CPath parent = path.getParent();
        // Only the last accepted folder is remembered. Building /s/docs/a.txt and then
        // /s/docs/b.txt within one event resolves /s/docs once; a change to another folder
        // resolves again.
        const bool kept = m_KeepRealRoot && !m_KeptFolder.isEmpty() && m_KeptFolder == parent;
        if (!kept && !isFolderInsideRoot(root, parent)) {
            ZQ_CRITICAL << "refusing a path whose folder lies outside the Space folder:" << path.toString();
            return false;
        }
        // Stored only after the folder has passed, so a refusal is worked out anew each time.
        if (m_KeepRealRoot)
            m_KeptFolder = parent;
    }
    fullPath = path;
    return true;
}

int CFSDBOperations::lockFileBelowRoot(const CPath &root, const CPath &path, bool exclusive,
                                       CPlatformFileSystem::EntryTimes *status) const
{
    // On success the caller owns the locked descriptor. On failure it gets InvalidHandle, and the
    // platform error then tells a conflicting lock from other causes.
    const int rootHandle = heldRootHandle(root);
    if (rootHandle == CPlatformFile::InvalidHandle)
        return CPlatformFileLock::lockRegularFile(path.toString(), exclusive, root.toString(), status);
    const int handle = CPlatformFile::openRegularFileBelow(rootHandle, root.toString(), path.toString(), status);
    return handle == CPlatformFile::InvalidHandle ? handle : CPlatformFileLock::lockOpened(handle, exclusive);
}

bool CFSDBOperations::probeUnusedFile(const CPath &path)
{
    // At most one probed file is kept, so the one from an earlier probe is closed before anything
    // else can return.
    dropProbedFile();
    const CPath root = m_Space ? m_Space->getSpaceRoot() : CPath();
    // Without a root, for a file outside it or when no root descriptor is held, the probe goes by
    // the path. It then keeps nothing, and the import has to open the file itself.
    if (root.isEmpty() || !path.isSubPath(root, Qt::CaseSensitive) || heldRootHandle(root) == CPlatformFile::InvalidHandle)
        return CFSLock(path).canLockExclusive();
    CPlatformFileSystem::EntryTimes status;
    int handle = lockFileBelowRoot(root, path, true, &status);
    if (handle == CPlatformFile::InvalidHandle) {
        // EWOULDBLOCK means that somebody else holds a lock, which settles the answer. The error
        // is read right after the failed call, before another one can replace it.
        if (CPlatformError::last() != EWOULDBLOCK)
            return CFSLock(path).canLockExclusive();
        ZQ_CRITICAL << CPlatformError::lastText() << path.toString();
        return false;
    }
    // The lock keeps out other lockers; whether anyone merely has the file
    // open is asked separately.
    if (CPlatformFileLock::probeOpenElsewhere(handle, CPlatformFileLock::RegularFile)
        == CPlatformFileLock::IsOpenElsewhere) {
        ZQ_CRITICAL << CPlatformError::lastText() << "(open elsewhere)" << path.toString();
        // The exclusive lock was only needed for the probe and must not stay on a file that is in
        // use.
        CPlatformFileLock::unlock(handle);
        return false;
    }
    // The import holds a shared lock; until then nobody is kept out longer
    // than by the probe by the path. A failed conversion leaves the import
    // to open the file itself.
    handle = CPlatformFileLock::lockOpened(handle, false);
    if (handle != CPlatformFile::InvalidHandle) {
        // Descriptor, path and status are stored together: the path tells which file the other two
        // belong to.
        m_ProbedHandle = handle;
        m_ProbedSource = path;
        m_ProbedStatus = status;
    }
    return true;
}

// m_ProbedStatus keeps its old content, so it means something only while m_ProbedSource names a
// file.
void CFSDBOperations::dropProbedFile()
{
    CPlatformFile::close(m_ProbedHandle);
    m_ProbedHandle = CPlatformFile::InvalidHandle;
    m_ProbedSource = CPath();
}

bool CFSDBOperations::isFolderInsideRoot(const CPath &root, const CPath &folder) const
{
    // The nearest folder that exists counts, as it is where a missing one
    // would be made. Resolving beneath the root in one call is the common
    // answer; the real paths, a system call for every step, settle the rest.
    const QString rootText = root.toString();
    CPath step = folder;
    // With root /s and folder /s/a/b/c where only /s/a exists, c and b are reported missing, the
    // climb reaches /s/a, and its placement decides.
    while (step != root) {
        // Also bounds the climb: a path that is not below the root would never become equal to it
        // on the way up.
        if (!step.isSubPath(root, Qt::CaseSensitive))
            return false;
        // The held descriptor saves opening the root for each step; without one, the placement is
        // asked for by the root's path.
        const int rootHandle = heldRootHandle(root);
        const CPlatformFile::Placement placement = rootHandle != CPlatformFile::InvalidHandle
            ? CPlatformFile::folderPlacementBelow(rootHandle, rootText, step.toString())
            : CPlatformFile::folderPlacementBelow(rootText, step.toString());
        switch (placement) {
        case CPlatformFile::Placement::Below:
            return true;
        case CPlatformFile::Placement::Missing:
            break;
        // An absolute link may still lead back inside: the real paths tell.
        case CPlatformFile::Placement::Outside:
        case CPlatformFile::Placement::Unsure:
            return isRealFolderInsideRoot(root, step);
        }
        step = step.getParent();
    }
    // Nothing below the root exists of the path: the root will hold it, if
    // it is there.
    return !realRootOf(root).isEmpty();
}

// Suppose root /s is a link to /data/s. A folder link to /data/s/y resolves below the real root
// and is accepted, while one to /other is not. If either real path cannot be found, the answer is
// no.
bool CFSDBOperations::isRealFolderInsideRoot(const CPath &root, const CPath &folder) const
{
    const QString realRoot = realRootOf(root);
    const QString realFolder = realPathOfExistingAncestor(folder);
    return !realRoot.isEmpty() && !realFolder.isEmpty()
        && CPath::fromLocalPath(realFolder).isSubPath(CPath::fromLocalPath(realRoot), Qt::CaseSensitive);
}
