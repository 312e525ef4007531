/*
 * Checks a proposed data location, moves the data items there and empties the old location, and
 * keeps the volume-full state. checkNewDataPath judges a candidate against the settings and the
 * disk. The move measures the items into a Tree, marks the target, copies, syncs, switches the
 * settings and then calls cleanup, which also finishes what an earlier run left behind. The
 * settings NewDataPath, DataPath and CleanupDataPath carry the state between runs, and the marker
 * file tells a partial copy of ours from foreign data. Copying and removal poll m_Abort between
 * entries.
 */
#include "core/CAppDataManager.h"

#include <QCoreApplication>
#include <QDir>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreSpaces.h"
#include "db/CDBAPI.h"
#include "fs/CDir.h"
#include "kernel/CSettings.h"
#include "misc/CGuiHelper.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "system/platform/CPlatformSync.h"
#include "threading/logging/CLog.h"
#include "threading/logging/CLogStream.h"

ZQ_DEFINE_ACCESSOR(CAppDataManager, sAppDataManager)

namespace {

// 300 * 1024 * 1024 bytes. checkNewDataPath adds it to the package size before comparing with the
// free space.
const qint64 CheckReserveBytes = 314572800; // 300 MiB beside the version cache

// Gives paths one form for comparing and joining: "/a/b/../c/" becomes "/a/c". The length test
// keeps the root "/" from being cut to an empty text.
QString trimmed(const QString &path)
{
    QString text = QDir::cleanPath(path);
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Our own data file: a read-only one is made writable first.
bool removeDataFile(const QString &path)
{
    if (CPlatformFileSystem::removeFile(path))
        return true;
    // Only an access error on a file that carries the read-only attribute earns a second try;
    // other failures are final. The error code is read before attributes() is called, since a
    // further system call could replace it.
    int attributes = 0;
    if (CPlatformError::last() != EACCES || !CPlatformFileSystem::attributes(path, &attributes)
        || !(attributes & CPlatformFileSystem::AttributeReadOnly))
        return false;
    return CPlatformFileSystem::setAttributes(path, attributes & ~CPlatformFileSystem::AttributeReadOnly)
        && CPlatformFileSystem::removeFile(path);
}

// The path with its links resolved, or empty when it does not exist.
QString resolved(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

CAppDataManager::CAppDataManager()
    : m_DataVolume(sSettings()->getDataPath())
{
    // The queued connection keeps the switch board's handler out of the emitting call, which still
    // holds m_ErrorMutex in changeDataVolumeFull.
    const bool connect_result = connect(this, &CAppDataManager::appDataErrorsChanged, sSwitchBoard(),
                                        &CSwitchBoard::appDataErrorsChanged, Qt::QueuedConnection);
    ZQ_ASSERT(connect_result);
}

CAppDataManager::~CAppDataManager() = default;

QStringList CAppDataManager::dataItemNames()
{
    QStringList names;
    // Folder entries drop their trailing slash, because dataItemsIn compares these names with
    // directory listings, where names have none.
    for (QString name : CSettings::getDataSubDirectories()) {
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        names << name;
    }
    return names;
}

CFSVolumeInfo CAppDataManager::getDataVolumeInfo() const
{
    return m_DataVolume;
}

bool CAppDataManager::isDataVolumeFull()
{
    QMutexLocker locker(&m_ErrorMutex);
    return m_ErrorFlags & EF_DataVolumeFull;
}

void CAppDataManager::setDataVolumeFull()
{
    changeDataVolumeFull(true);
}

void CAppDataManager::clearDataVolumeFull()
{
    changeDataVolumeFull(false);
}

// Acts only on a real change: a second setDataVolumeFull in a row returns early, without touching
// the Spaces or emitting again. When there is no ICoreSpaces object yet, the bit is still kept and
// the signal still sent.
void CAppDataManager::changeDataVolumeFull(bool full)
{
    // The bit is tested and changed under the mutex: two checks racing must
    // not both act, nor both skip.
    QMutexLocker locker(&m_ErrorMutex);
    if (bool(m_ErrorFlags & EF_DataVolumeFull) == full)
        return;
    if (full)
        m_ErrorFlags |= EF_DataVolumeFull;
    else
        m_ErrorFlags &= ~EF_DataVolumeFull;
    if (ICoreSpaces *spaces = ICoreSpaces::current()) {
        for (quint32 id : spaces->getSpaceIDs()) {
            QSharedPointer<ICoreSpace> space = spaces->getSpace(id);
            // The ID list is a snapshot, so a Space may have no object by the time it is looked
            // up.
            if (!space)
                continue;
            if (full)
                space->setStatusFlags(CSpace::SF_DataVolumeFull);
            else
                space->clearStatusFlags(CSpace::SF_DataVolumeFull);
        }
    }
    emit appDataErrorsChanged();
}

// The root counts as unset just like an empty path, so neither a move nor a cleanup ever starts on
// "/".
bool CAppDataManager::isSet(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

// Compares four pairs: both as written, both resolved, and each resolved one with the other as
// written. The mixed pairs matter when one path does not exist and so resolves to empty, which
// counts as no overlap. If /mnt/x links to /home/data, then /mnt/x and a not yet created
// /home/data/new are caught only by resolving the first.
bool CAppDataManager::overlaps(const QString &a, const QString &b)
{
    const auto holds = [](const QString &x, const QString &y) {
        if (x.isEmpty() || y.isEmpty())
            return false;
        const CPath first(trimmed(x));
        const CPath second(trimmed(y));
        return first.isSubPath(second, Qt::CaseInsensitive) || second.isSubPath(first, Qt::CaseInsensitive);
    };
    return holds(a, b) || holds(resolved(a), resolved(b)) || holds(resolved(a), b) || holds(a, resolved(b));
}

bool CAppDataManager::nested(const QString &a, const QString &b)
{
    const QString first = trimmed(a);
    const QString second = trimmed(b);
    return first.startsWith(second, Qt::CaseInsensitive) || second.startsWith(first, Qt::CaseInsensitive);
}

// Names are matched with exact letter case. The move marker is neither a data item nor another
// entry, so a folder holding just the marker reads as empty. A folder that does not exist gives an
// empty list too.
QStringList CAppDataManager::dataItemsIn(const QString &folder, bool *hasOtherEntries)
{
    const QStringList names = dataItemNames();
    const QStringList entries =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList items;
    bool other = false;
    for (const QString &entry : entries) {
        if (names.contains(entry))
            items << entry;
        else if (entry != moveMarkerName())
            other = true;
    }
    if (hasOtherEntries)
        *hasOtherEntries = other;
    return items;
}

// The checks run from settings to disk, and the first that applies decides. Choosing the active
// data path also withdraws a move that was waiting in NewDataPath, so this call can change
// settings.
CAppDataManager::PathCheck CAppDataManager::checkNewDataPath(const CPath &candidate, bool acceptNonEmpty)
{
    const QString text = candidate.toString();
    if (!isSet(text))
        return PC_UNCHANGED;
    CSettings *settings = sSettings();
    if (candidate == settings->getPath(SettingID::DataPath)) {
        settings->setting(SettingID::NewDataPath).reset();
        return PC_UNCHANGED;
    }
    const QString cleanupPath = settings->getPath(SettingID::CleanupDataPath).toString();
    if (isSet(cleanupPath) && candidate == settings->getPath(SettingID::CleanupDataPath))
        return PC_CLEANUP_PENDING;
    const QString newPath = settings->getPath(SettingID::NewDataPath).toString();
    if (isSet(newPath) && candidate == settings->getPath(SettingID::NewDataPath))
        return PC_UNCHANGED;
    // The home path is exempt from the nesting and content checks, so it can be chosen even when
    // it already has entries. It still has to pass the folder and space checks below.
    if (!(candidate == settings->getPath(SettingID::KorvalinkHome))) {
        if (nested(settings->getPath(SettingID::DataPath).toString(), text))
            return PC_NESTED;
        if (QFileInfo(text).isDir()) {
            bool other = false;
            const QStringList items = dataItemsIn(text, &other);
            // Data items refuse the folder whatever acceptNonEmpty says; the flag only lets
            // foreign entries through.
            if (!items.isEmpty())
                return PC_HOLDS_DATA;
            if (other && !acceptNonEmpty)
                return PC_NOT_EMPTY;
        }
    }
    ICoreSpaces *spaces = ICoreSpaces::current();
    QString error;
    // Without the Spaces object there is no validateFolder to ask, and an absolute path is all
    // that is required.
    if (spaces ? !spaces->validateFolder(text, &error) : !QDir::isAbsolutePath(text))
        return PC_INVALID;
    CFSVolumeInfo volume(candidate);
    // A volume that is invalid or reports a total size of zero can't be judged, and the space
    // check is skipped. Otherwise, with 700 MiB of packages and 900 MiB free, 700 + 300 exceeds
    // 900 and the result is PC_NO_SPACE.
    if (volume.isValid() && volume.getTotalSize() != 0) {
        qint64 size = 0;
        CDBAPI api;
        if (QFileInfo::exists(settings->getDatabasePath()) && api.getTotalPackageSize(&size) && size + CheckReserveBytes > volume.getFreeSize())
            return PC_NO_SPACE;
    }
    return PC_VALID;
}

void CAppDataManager::setStep(int step)
{
    m_Step = step;
    emit moveProgress(step, m_StepCount);
}

void CAppDataManager::onSubProgress(int current, int maximum)
{
    // Fits the progress within a step into the whole: in step 2 of 4, entry 30 of 100 is reported
    // as 230 of 400.
    emit moveProgress(m_Step * maximum + current, m_StepCount * maximum);
}

// The entries of data items: folders before what they hold, files (and,
// where links do not stop the walk, links and special files) after. Names
// read from disk are joined as single components.
struct CAppDataManager::Tree
{
    QStringList folders;
    QStringList files;
    qint64 size = 0;
    // The first symbolic link met where links stop the walk.
    QString link;

    int count() const { return folders.size() + files.size(); }

    // False when linksStop and a link was met (named in link).
    bool add(const QString &root, bool linksStop)
    {
        const QFileInfo info(root);
        // isDir() follows links, so the link test must come first. Otherwise a link to a folder
        // would be walked and its target's contents listed as ours.
        if (info.isSymLink() || !info.isDir())
            return addEntry(info, root, linksStop);
        const int first = folders.size();
        folders << root;
        // The list grows while it is walked, which puts each folder ahead of its subfolders.
        // copyItems relies on this order and removeItems on its reverse. The path is copied out of
        // the list because appending may reallocate it.
        for (int i = first; i < folders.size(); ++i) {
            const QString folder = folders.at(i);
            const QFileInfoList entries =
                QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo &entry : entries) {
                const QString path = folder + QLatin1Char('/') + entry.fileName();
                if (entry.isDir() && !entry.isSymLink())
                    folders << path;
                else if (!addEntry(entry, path, linksStop))
                    return false;
            }
        }
        return true;
    }

private:
    bool addEntry(const QFileInfo &info, const QString &path, bool linksStop)
    {
        if (info.isSymLink() && linksStop) {
            link = path;
            return false;
        }
        // With linksStop off, the listing serves removal: whatever is not a real folder must go,
        // and sizes are not summed. With it on, only regular files are listed and counted in size.
        if (info.isSymLink() || !linksStop) {
            files << path;
        } else if (info.isFile()) {
            files << path;
            size += info.size();
        } else if (info.exists()) {
            // A pipe or socket holds no data: it is not copied.
            ZQ_WARNING << "special file in the data directory not copied:" << path;
        }
        return true;
    }
};

void CAppDataManager::removeStaleMarker(const QString &dataDir)
{
    const QString marker = dataDir + QLatin1Char('/') + moveMarkerName();
    const QFileInfo info(marker);
    // exists() follows a link and is false for a dangling one, hence the separate link test.
    if ((info.exists() || info.isSymLink()) && !QFile::remove(marker))
        ZQ_WARNING << "cannot remove" << marker;
}

bool CAppDataManager::writeMarker(const QString &newDir, const QString &oldDir)
{
    const QString marker = newDir + QLatin1Char('/') + moveMarkerName();
    QFile file(marker);
    // The write is buffered, so a full disk may show only at flush(); its result counts as much as
    // that of write().
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(oldDir.toUtf8()) < 0 || !file.flush()) {
        ZQ_ERROR << "cannot write" << marker << file.errorString();
        return false;
    }
    file.close();
    // Durable before anything is copied: without it a copy that survived a
    // power loss could not be told apart from someone else's data.
    if (!CPlatformSync::syncPath(marker) || !CPlatformSync::syncPath(newDir)) {
        ZQ_ERROR << "cannot sync" << marker << CPlatformError::lastText();
        return false;
    }
    return true;
}

// Every path in the tree must begin with oldDir, whose length is cut off: with /a/data and /b/new,
// /a/data/x/y goes to /b/new/x/y. mkdir makes one level and fails on a folder that exists, so
// parents must come first and leftovers must be gone beforehand.
bool CAppDataManager::copyItems(const Tree &tree, const QString &oldDir, const QString &newDir)
{
    const int total = tree.count();
    int done = 0;
    const auto target = [&](const QString &path) -> QString { return newDir + path.mid(oldDir.size()); };
    for (const QString &folder : tree.folders) {
        if (aborted())
            return false;
        if (!QDir().mkdir(target(folder))) {
            ZQ_ERROR << "cannot create" << target(folder);
            return false;
        }
        onSubProgress(++done, total);
    }
    for (const QString &file : tree.files) {
        if (aborted())
            return false;
        if (!CPlatformFileSystem::copyFile(file, target(file))) {
            ZQ_ERROR << "cannot copy" << file << "to" << target(file) << CPlatformError::lastText();
            return false;
        }
        onSubProgress(++done, total);
    }
    return true;
}

void CAppDataManager::prepareMove()
{
    m_Abort = 0;
}

QString CAppDataManager::moveDataDirectoryToNewDataDirectory()
{
    // A cancel given since the move was queued stops it at its first check;
    // it is spent when the move ends, whatever the way.
    const auto spendAbort = qScopeGuard([this] { m_Abort = 0; });
    m_StepCount = 4;
    setStep(0);
    CSettings *settings = sSettings();
    // A kill between the settings switch and the marker's removal leaves the marker in what is now
    // the active path. If it stayed, a later move away from here would have its cleanup refused.
    removeStaleMarker(settings->getPath(SettingID::DataPath).toString());
    // A leftover of an earlier start; reported whatever the move does.
    const QString leftover = cleanup();
    setStep(1);

    const QString newText = settings->getPath(SettingID::NewDataPath).toString();
    if (!isSet(newText))
        return leftover;
    const CPath oldPath = settings->getPath(SettingID::DataPath);
    const CPath newPath = settings->getPath(SettingID::NewDataPath);
    const QString oldDir = trimmed(oldPath.toString());
    const QString newDir = trimmed(newPath.toString());
    if (newPath == oldPath) {
        settings->setSettingsSynced({ { SettingID::NewDataPath, QString() } });
        return leftover;
    }
    const QString cleanupText = settings->getPath(SettingID::CleanupDataPath).toString();
    // The target is still waiting for its own cleanup. NewDataPath is kept, so the move can be
    // tried again once that is done.
    if (isSet(cleanupText) && newPath == settings->getPath(SettingID::CleanupDataPath))
        return tr("Invalid new data path.");
    if (nested(oldDir, newDir) || overlaps(oldDir, newDir)) {
        // Dropping the setting keeps the same refused move from being repeated at each start.
        settings->setSettingsSynced({ { SettingID::NewDataPath, QString() } });
        return tr("Invalid new data path.");
    }
    if (!QFileInfo(newDir).isDir() && !CDir().mkpath(CPath(QFileInfo(newDir).absoluteFilePath())))
        return tr("Unable to create new data path");

    const QString marker = newDir + QLatin1Char('/') + moveMarkerName();
    const QStringList present = dataItemsIn(newDir, nullptr);
    setStep(2);
    if (!present.isEmpty()) {
        // Only the leftovers of an earlier attempt of ours are removed;
        // anything else named like our data is not ours to delete.
        if (!QFileInfo(marker).isFile()) {
            ZQ_WARNING << "new data path holds data items of unknown origin:" << newDir;
            return tr("The new data path already holds data.");
        }
        if (!removeItems(newDir, present)) {
            if (aborted())
                return QString();
            return tr("Could not remove the data left in %1 by an earlier attempt.").arg(native(newDir));
        }
    }

    // Measured, and checked for links, before anything is copied: a link
    // would be copied as a link to the old location, which the cleanup
    // then empties.
    Tree tree;
    for (const QString &item : dataItemsIn(oldDir, nullptr)) {
        if (!tree.add(oldDir + QLatin1Char('/') + item, true)) {
            ZQ_ERROR << "data directory holds a symbolic link, not moved:" << tree.link;
            return tr("The data directory cannot be moved: %1 is a symbolic link.").arg(native(tree.link));
        }
    }
    if (tree.size > 0) {
        CFSVolumeInfo volume{ newPath };
        if (volume.isValid() && volume.getTotalSize() != 0 && tree.size > volume.getFreeSize()) {
            return QCoreApplication::translate("CAppDataManager",
                                               "There is not enough free disk space on %1.\nAvailable: %2\nRequired: %3",
                                               "OTHER")
                .arg(native(volume.getRootPath().toString()), CGuiHelper::sizeToString(volume.getFreeSize(), 3),
                     CGuiHelper::sizeToString(tree.size, 3));
        }
    }

    if (aborted())
        return QString();
    if (!writeMarker(newDir, oldDir))
        return tr("Could not copy data into the new location.");
    // After a failure or a cancel, the partial copy, its marker and NewDataPath all stay. The next
    // attempt recognises the items by the marker, removes them and copies afresh, while DataPath
    // still names the old location.
    if (!copyItems(tree, oldDir, newDir)) {
        if (aborted())
            return QString();
        return tr("Could not copy data into the new location.");
    }
    // The copy is on disk before the settings point at it.
    if (!CPlatformSync::syncFileSystem(newDir)) {
        ZQ_ERROR << "cannot sync" << newDir << CPlatformError::lastText();
        return tr("Could not copy data into the new location.");
    }
    setStep(3);

    // One synced write switches all three: a kill leaves either the old
    // state (the copy is redone) or the new one (the cleanup goes on).
    const QString switchedPath = newPath.toString();
    if (!settings->setSettingsSynced({ { SettingID::CleanupDataPath, oldPath.toString() },
                                       { SettingID::DataPath, switchedPath },
                                       { SettingID::NewDataPath, QString() } })) {
        ZQ_ERROR << "cannot save the switch of the data dir" << oldDir << "->" << newDir;
        return tr("Could not save the new data location. The data stays in %1.").arg(native(oldDir));
    }
    // The marker goes only after the switch is saved. Removed earlier, a kill in between would
    // leave a copy that the next attempt takes for foreign data and refuses.
    removeStaleMarker(newDir);
    // Done once DataPath names the new location and before cleanup() removes the items in the old
    // one.
    if (CLog *log = sLog())
        log->reinitializeLogging();
    ZQ_INFO << "moved data dir" << oldDir << "->" << newDir;

    const QString result = cleanup();
    setStep(4);
    // The line break is put in only when both texts have content; otherwise their sum is the one
    // that has, or empty.
    if (leftover.isEmpty() || result.isEmpty())
        return leftover + result;
    return leftover + QLatin1Char('\n') + result;
}

// Removes files first and then folders, and goes on after a failure so that as much as possible is
// freed. False means that something remained or that an abort cut it short.
bool CAppDataManager::removeItems(const QString &folder, const QStringList &items)
{
    Tree tree;
    for (const QString &item : items)
        tree.add(folder + QLatin1Char('/') + item, false);
    const int total = tree.count();
    int done = 0;
    bool all = true;
    for (const QString &file : qAsConst(tree.files)) {
        if (aborted())
            return false;
        // A file, or a link (removed itself, never followed).
        if (!removeDataFile(file)) {
            ZQ_WARNING << "cannot remove" << file << CPlatformError::lastText();
            all = false;
        }
        onSubProgress(++done, total);
    }
    // Backwards through the list, children come before parents: x/y/z, then x/y, then x. rmdir
    // removes only empty folders, so the other direction would fail.
    for (int i = tree.folders.size() - 1; i >= 0; --i) {
        if (aborted())
            return false;
        // A folder still holding a file that could not go stays.
        if (!QDir().rmdir(tree.folders.at(i)))
            all = false;
        onSubProgress(++done, total);
    }
    return all;
}

bool CAppDataManager::forgetCleanupPath()
{
    if (sSettings()->setSettingsSynced({ { SettingID::CleanupDataPath, QString() } }))
        return true;
    ZQ_ERROR << "cannot reset the cleanup data path";
    return false;
}

QString CAppDataManager::refuseCleanup(const QString &folder, const char *reason)
{
    ZQ_WARNING << "old data dir not cleaned up:" << folder << reason;
    // Nothing there is ours to remove: the setting is dropped, the data kept.
    forgetCleanupPath();
    return tr("The old data location %1 was not cleaned up, since it may hold data in use. "
              "Please check it and remove what is no longer needed.")
        .arg(native(folder));
}

// An empty result covers nothing to do, success and abort alike. After an abort CleanupDataPath
// stays set, so a later call resumes the work. Both refusals come before the first removal,
// because the folder could have become the active path or the target of a move.
QString CAppDataManager::cleanup()
{
    if (aborted())
        return QString();
    CSettings *settings = sSettings();
    const QString cleanupText = settings->getPath(SettingID::CleanupDataPath).toString();
    if (!isSet(cleanupText))
        return QString();
    const QString folder = trimmed(cleanupText);
    if (overlaps(folder, settings->getPath(SettingID::DataPath).toString()))
        return refuseCleanup(folder, "(it holds or is the data path)");
    const QFileInfo marker(folder + QLatin1Char('/') + moveMarkerName());
    if (marker.exists() || marker.isSymLink())
        return refuseCleanup(folder, "(a move into it is under way)");

    removeItems(folder, dataItemsIn(folder, nullptr));
    if (aborted())
        return QString();
    // What is left in the folder decides, not the result of removeItems, so items that vanished in
    // some other way count as done.
    if (dataItemsIn(folder, nullptr).isEmpty()) {
        forgetCleanupPath();
        QDir().rmdir(folder); // only when empty; a failure is of no concern
        return QString();
    }
    ZQ_WARNING << "not everything clould be cleaned  up. Try on next start";
    return tr("Could not clean up the old data location %1. It will be tried again at the next start.")
        .arg(native(folder));
}

void CAppDataManager::abort()
{
    // The flag stays set until prepareMove or the end of a move clears it, and until then
    // cleanup() returns at once.
    m_Abort = 1;
}
