/*
 * Translates the events of a kernel folder watch into a chain of change records whose paths are
 * relative to one root. Two maps, watch number to folder and folder to watch number, are kept as
 * mirror images: walks fill them, moves re-key them, and removals empty them. Each block of events
 * is resolved through these maps, so a folder has to be walked before its events mean anything.
 * Set an instance first, then walk the root, then feed in blocks in the order they were read.
 */
#include "sync/CChangeRecordAdapter.h"

#include <QStringList>
#include <QVector>
#include <cerrno>
#include <cstring>

#include "fs/CFSFilter.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformWatch.h"

namespace {

void putUInt32(char *at, quint32 value)
{
    // Copied bytewise in the machine's own byte order, so the target needs no alignment.
    std::memcpy(at, &value, sizeof(value));
}

// A folder that vanished or became something else during a walk: the event
// of its parent reports it.
bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

} // namespace

CChangeRecordAdapter::CChangeRecordAdapter(const QString &rootPath, CFSFilter *filter)
    : m_RootPath(rootPath.size() > 1 && rootPath.endsWith(QLatin1Char('/')) ? rootPath.chopped(1) : rootPath)
    , m_Filter(filter)
{
}

void CChangeRecordAdapter::setInstance(int instance)
{
    m_Instance = instance;
    // Watch numbers mean something only within their instance. Until watchTree has run again,
    // adapt skips events as unknown.
    m_FolderByWatch.clear();
    m_WatchByFolder.clear();
}

int CChangeRecordAdapter::appendRecord(QByteArray &block, int previousOffset, quint32 action, const QString &name)
{
    const int nameBytes = name.size() * 2;
    const int offset = block.size();
    // Rounds up to a multiple of 4: "a.txt" takes 12 + 10 = 22 bytes, stored as 24. The memset
    // below leaves the padding zero.
    const int size = (RecordHeaderSize + nameBytes + 3) & ~3;
    block.resize(offset + size);
    char *record = block.data() + offset;
    std::memset(record, 0, size_t(size));
    putUInt32(record, 0);
    putUInt32(record + 4, action);
    putUInt32(record + 8, quint32(nameBytes));
    std::memcpy(record + RecordHeaderSize, name.utf16(), size_t(nameBytes));
    // The link is a distance from the previous record, not from the start of the block. It can be
    // set only now, because a record is written as the last one, with 0.
    if (previousOffset >= 0)
        putUInt32(block.data() + previousOffset, quint32(offset - previousOffset));
    return offset;
}

void CChangeRecordAdapter::addRecord(QByteArray &records, quint32 action, const QString &name)
{
    // Writing a file gives a modification per write: one record stands for
    // the run.
    if (m_LastRecordOffset >= 0 && action == m_LastAction && name == m_LastName)
        return;
    m_LastRecordOffset = appendRecord(records, m_LastRecordOffset, action, name);
    m_LastAction = action;
    m_LastName = name;
}

QString CChangeRecordAdapter::absolutePath(const QString &folder) const
{
    if (folder.isEmpty())
        return m_RootPath;
    if (m_RootPath.endsWith(QLatin1Char('/')))
        return m_RootPath + folder;
    return m_RootPath + QLatin1Char('/') + folder;
}

QString CChangeRecordAdapter::join(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    return folder + QLatin1Char('/') + name;
}

bool CChangeRecordAdapter::isExcluded(const QString &folder) const
{
    // The filter is asked with a leading slash, "/docs/old" for "docs/old". The root is never
    // excluded, and without a filter nothing is.
    return !folder.isEmpty() && m_Filter && m_Filter->isFilteredText(QLatin1Char('/') + folder);
}

bool CChangeRecordAdapter::watchTree(const QString &folder)
{
    if (m_Instance < 0) {
        CPlatformError::set(EBADF);
        m_FailedFolder = absolutePath(folder);
        m_FailedError = EBADF;
        return false;
    }
    if (isExcluded(folder))
        return true;
    bool complete = true;
    // Depth first without recursion: the depth of a tree is not ours to bound.
    QStringList pending { folder };
    while (!pending.isEmpty()) {
        if (m_MayContinue && !m_MayContinue()) {
            m_FailedFolder = absolutePath(folder);
            m_FailedError = ECANCELED;
            return false;
        }
        const QString current = pending.takeLast();
        // Watched before it is listed: a subfolder made in between then shows up in the listing,
        // as an event, or both. The other way round it could be missed.
        if (!watchFolder(current)) {
            // A vanished subfolder is no failure, but a vanished root is.
            if (isGone(m_FailedError) && !current.isEmpty())
                continue;
            complete = false;
            // The watch limit would stop the remaining folders too. After other errors the walk
            // goes on with the rest and answers false at the end.
            if (m_FailedError == ENOSPC)
                return false;
            continue;
        }
        QStringList names;
        if (!CPlatformWatch::listFolders(absolutePath(current), names)) {
            const int error = CPlatformError::last();
            if (isGone(error))
                continue;
            m_FailedFolder = absolutePath(current);
            m_FailedError = error;
            complete = false;
            continue;
        }
        for (const QString &name : qAsConst(names)) {
            const QString child = join(current, name);
            // An excluded folder is never listed, so everything below it stays unwatched as well.
            if (!isExcluded(child))
                pending.append(child);
        }
    }
    return complete;
}

bool CChangeRecordAdapter::watchFolder(const QString &folder)
{
    const QString path = absolutePath(folder);
    const int watch = CPlatformWatch::watchFolder(m_Instance, path);
    if (watch < 0) {
        m_FailedFolder = path;
        m_FailedError = CPlatformError::last();
        return false;
    }
    remember(watch, folder);
    return true;
}

void CChangeRecordAdapter::remember(int watch, const QString &folder)
{
    // The same folder reached under another path (moved while its event was
    // on the way) keeps one entry, under the path seen last.
    const auto known = m_FolderByWatch.constFind(watch);
    if (known != m_FolderByWatch.constEnd() && *known != folder)
        m_WatchByFolder.remove(*known);
    const auto previous = m_WatchByFolder.constFind(folder);
    // A folder recreated under the same name has a new watch number. If the old number stayed, its
    // late WatchRemoved event would make adapt erase the new entry by folder name.
    if (previous != m_WatchByFolder.constEnd() && *previous != watch)
        m_FolderByWatch.remove(*previous);
    m_FolderByWatch.insert(watch, folder);
    m_WatchByFolder.insert(folder, watch);
}

QList<QString> CChangeRecordAdapter::treeKeys(const QString &folder) const
{
    QList<QString> keys;
    if (folder.isEmpty())
        return m_WatchByFolder.keys();
    // Looked up on its own because other keys can sort between a folder and its children: "a",
    // "a-b", "a/c", "ab". The range from "a/" gives just "a/c" and ends at "ab".
    if (m_WatchByFolder.contains(folder))
        keys.append(folder);
    const QString prefix = folder + QLatin1Char('/');
    for (auto it = m_WatchByFolder.lowerBound(prefix); it != m_WatchByFolder.constEnd() && it.key().startsWith(prefix);
         ++it)
        keys.append(it.key());
    return keys;
}

void CChangeRecordAdapter::forgetTree(const QString &folder, bool unwatch)
{
    // treeKeys returns a copy, so entries can be taken out of the map during the loop.
    for (const QString &key : treeKeys(folder)) {
        const int watch = m_WatchByFolder.take(key);
        m_FolderByWatch.remove(watch);
        if (unwatch)
            CPlatformWatch::unwatchFolder(m_Instance, watch);
    }
}

bool CChangeRecordAdapter::moveTree(const QString &from, const QString &to)
{
    const QList<QString> keys = treeKeys(from);
    if (keys.isEmpty())
        return false;
    if (isExcluded(to)) {
        forgetTree(from, true);
        return true;
    }
    QList<QPair<int, QString>> moved;
    for (const QString &key : keys) {
        const int watch = m_WatchByFolder.take(key);
        // Only the leading part changes: moving "a" to "b/x" turns "a/c" into "b/x" + "/c". The
        // watch numbers stay, since a watch follows the folder and not its path.
        moved.append(qMakePair(watch, to + key.mid(from.size())));
    }
    for (const QPair<int, QString> &entry : qAsConst(moved)) {
        m_FolderByWatch.insert(entry.first, entry.second);
        m_WatchByFolder.insert(entry.second, entry.first);
    }
    return true;
}

quint32 CChangeRecordAdapter::adapt(const char *data, int size, QByteArray &records)
{
    records.clear();
    // Offsets count within one block, so the repeat check must not reach back into the previous
    // one.
    m_LastRecordOffset = -1;
    m_LastAction = 0;
    m_LastName.clear();
    quint32 outcome = 0;
    const QVector<CPlatformWatch::Event> events = CPlatformWatch::decode(data, size);
    for (int i = 0; i < events.size(); ++i) {
        const CPlatformWatch::Event &event = events.at(i);
        // Tested before the lookup, which would skip an event without a known watch. Records of
        // the other events in the block are still made.
        if (event.flags & CPlatformWatch::Overflow) {
            outcome |= Overflow;
            continue;
        }
        const auto known = m_FolderByWatch.constFind(event.watch);
        // Events of a watch that was dropped meanwhile.
        if (known == m_FolderByWatch.constEnd())
            continue;
        // A copy, because the map entry it comes from is removed below while the name is still
        // needed.
        const QString folder = *known;
        if (event.flags & CPlatformWatch::WatchRemoved) {
            if (folder.isEmpty())
                outcome |= RootGone;
            m_FolderByWatch.remove(event.watch);
            m_WatchByFolder.remove(folder);
            continue;
        }
        if (event.name.isEmpty()) {
            // A folder's own changes reach its parent's watch under its name;
            // only the root has no parent here.
            const quint32 gone = CPlatformWatch::SelfDeleted | CPlatformWatch::SelfMoved | CPlatformWatch::Unmounted;
            if (folder.isEmpty() && (event.flags & gone))
                outcome |= RootGone;
            continue;
        }
        const QString path = join(folder, event.name);
        const bool isFolder = event.flags & CPlatformWatch::IsFolder;
        if (event.flags & CPlatformWatch::MovedFrom) {
            const CPlatformWatch::Event *next = i + 1 < events.size() ? &events.at(i + 1) : nullptr;
            // Only halves that follow each other directly in one block, both in watched folders,
            // make a rename. Otherwise "a/x" moved to "b/y" gives Removed "a/x" here and, if its
            // other half arrives, Added "b/y".
            const bool paired = next && (next->flags & CPlatformWatch::MovedTo) && next->cookie == event.cookie
                && m_FolderByWatch.contains(next->watch);
            if (paired) {
                const QString target = join(m_FolderByWatch.value(next->watch), next->name);
                addRecord(records, RenamedOldName, path);
                addRecord(records, RenamedNewName, target);
                // The new place is walked too: a folder made in the moved
                // one just before the rename was gone from its old place
                // when its creation was read, and is watched only now.
                if (isFolder) {
                    // Re-keyed before the walk, so that the walk meets the known watches under
                    // their new paths. For an excluded target moveTree drops the watches and
                    // watchTree returns at once.
                    moveTree(path, target);
                    if (!watchTree(target))
                        outcome |= WatchFailed;
                }
                // The second half is used up here; handled again, it would add an Added record for
                // the target.
                ++i;
                continue;
            }
            addRecord(records, Removed, path);
            if (isFolder)
                forgetTree(path, true);
        } else if (event.flags & (CPlatformWatch::MovedTo | CPlatformWatch::Created)) {
            addRecord(records, Added, path);
            // The walk adds watches but no records: what already lies in the folder is covered
            // only by the Added record of the folder itself.
            if (isFolder && !watchTree(path))
                outcome |= WatchFailed;
        } else if (event.flags & CPlatformWatch::Deleted) {
            addRecord(records, Removed, path);
            // The kernel drops the watch of a deleted folder itself, so only the maps need
            // clearing.
            if (isFolder)
                forgetTree(path, false);
        } else if (event.flags
                   & (CPlatformWatch::Modified | CPlatformWatch::AttributesChanged
                      | CPlatformWatch::ClosedAfterWriting)) {
            addRecord(records, Modified, path);
        }
    }
    return outcome;
}
