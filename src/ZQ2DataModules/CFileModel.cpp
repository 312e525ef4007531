/*
 * Presents a tree of file items to Qt's views and keeps it in step with the hub's file, version,
 * delay and Space signals. An index carries its item as internal pointer, and children are fetched
 * when a view asks for them. Signals find the loaded items they concern through m_Items, by file
 * id, and m_Parents, by folder key; a folder that is not loaded is passed over. Delay bits are
 * kept apart from the items in m_DelayedPaths, by path, so they can be recorded for entries that
 * have no item.
 */
#include "ZQ2DataModules/CFileModel.h"

#include "ZQ2DataModules/CFileModelItemFile.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CFileModelItemRoot.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "app/GuiGlobal.h"
#include "gui/CMainFormBase.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "db/CDBFileFlag.h"
#include "threading/logging/CLogStream.h"

namespace {
constexpr int VisibleNotTrashed = 8;
// A changed row that leads to another changed row goes this deep at most.
constexpr int MaxRedirects = 4;
} // namespace

CFileModel::CFileModel(QObject *parent)
    : QAbstractItemModel(parent)
{
    CSwitchBoard *hub = sSwitchBoard();
    // Qt can queue a signal across threads only if its argument types are registered, hence this
    // comes before the connections.
    CSwitchBoard::registerMetaTypes();
    bool connect_result = connect(hub, &CSwitchBoard::fileEntryChanged, this, &CFileModel::onFileEntryChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::versionEntryChanged, this, &CFileModel::onVersionEntryChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::fileDelayed, this, &CFileModel::onFileDelayed);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::fileUndelayed, this, &CFileModel::onFileUndelayed);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::fileAllUndelayed, this, &CFileModel::onFileAllUndelayed);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doSpaceDeleted, this, &CFileModel::onSpaceDeleted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doSpaceModified, this, &CFileModel::onSpaceChanged);
    ZQ_ASSERT(connect_result);
    m_RootItem = new CFileModelItemRoot(this);
}

CFileModel::~CFileModel()
{
    deleteRootItem();
}

// The member is cleared before the delete, so a call into the model during the destruction finds
// no root and reports an empty tree. The reset makes views drop their indexes, which point to the
// deleted items. A second call does nothing.
void CFileModel::deleteRootItem()
{
    if (!m_RootItem)
        return;
    beginResetModel();
    CFileModelItemRoot *root = m_RootItem;
    m_RootItem = nullptr;
    delete root;
    m_Parents.clear();
    m_Items.clear();
    endResetModel();
}

QModelIndex CFileModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() checks row and column against rowCount() and columnCount(), so child() is asked
    // only for a row inside the range.
    if (!hasIndex(row, column, parent)) {
        ZQ_CRITICAL << "CFileModel::index" << "unknown index" << row << column;
        return QModelIndex();
    }
    CFileModelItemBase *parentItem = getItem(parent);
    if (!parentItem) {
        ZQ_ASSERT(parentItem);
        return QModelIndex();
    }
    CFileModelItemBase *childItem = parentItem->child(row);
    if (!childItem) {
        ZQ_ASSERT(childItem);
        return QModelIndex();
    }
    return createIndex(row, column, childItem);
}

QModelIndex CFileModel::parent(const QModelIndex &index) const
{
    CFileModelItemBase *item = index.isValid() ? getItem(index) : nullptr;
    // The root is not shown: items directly below it are top-level rows, and Qt marks those by an
    // invalid parent index.
    if (!item || !item->parent() || item->parent() == m_RootItem)
        return QModelIndex();
    return getIndex(item->parent());
}

// The index is in column 0, since that is the only column with children here. The root gives an
// invalid index, which is what Qt expects as the parent of top-level rows.
QModelIndex CFileModel::getIndex(CFileModelItemBase *item) const
{
    if (!item || item == m_RootItem || !item->parent())
        return QModelIndex();
    const int row = item->row();
    if (row < 0) {
        ZQ_ASSERT(row >= 0);
        return QModelIndex();
    }
    return createIndex(row, 0, item);
}

int CFileModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    CFileModelItemBase *item = getItem(parent);
    return item ? item->childCount() : 0;
}

int CFileModel::columnCount(const QModelIndex &) const
{
    return ColumnCount;
}

// An expandable item counts as having children before they are fetched. Without this a view would
// draw no expander, and the user could not open the item to trigger the fetch.
bool CFileModel::hasChildren(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    CFileModelItemBase *item = getItem(parent);
    return item && (item->childCount() > 0 || item->isExpandable());
}

bool CFileModel::canFetchMore(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return false;
    CFileModelItemBase *item = getItem(parent);
    if (!item)
        return false;
    CFileModelItemSpace *space = item->getSpaceItem();
    // Nothing is offered for fetching in a Space whose item has file id 0.
    if (space && space->fileID() == 0)
        return false;
    return item->isExpandable() && item->childCount() == 0;
}

// The children of an item are fetched in one go, and only while it has none; a second fetch on top
// of existing children could list them twice.
void CFileModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid()) {
        if (m_RootItem && m_RootItem->childCount() == 0)
            m_RootItem->fetchChildren();
        return;
    }
    if (parent.column() > 0)
        return;
    CFileModelItemBase *parentItem = getItem(parent);
    if (!parentItem)
        return;
    if (parentItem->childCount()) {
        ZQ_ASSERT(!parentItem->childCount());
        return;
    }
    parentItem->fetchChildren();
}

QVariant CFileModel::data(const QModelIndex &index, int role) const
{
    CFileModelItemBase *item = index.isValid() ? getItem(index) : nullptr;
    if (!item) {
        ZQ_ASSERT(item);
        return QVariant();
    }
    return item->data(index.column(), role);
}

QVariant CFileModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !m_RootItem)
        return QVariant();
    return m_RootItem->data(section, Qt::DisplayRole);
}

// Adds drag and drop to Qt's basic flags by item type: folders can be dragged and dropped on,
// files only dragged, the trash only dropped on.
Qt::ItemFlags CFileModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractItemModel::flags(index);
    CFileModelItemBase *item = index.isValid() ? getItem(index) : nullptr;
    if (!item)
        return result;
    switch (item->getType()) {
    case CFileModelItemBase::SPACE_ITEM: {
        const int phase = item->data(0, SpacePhaseRole).toInt();
        // A Space takes drops only while its phase is active and its server status is 0.
        if (CFileModelItemSpace::isActivePhase(phase) && item->data(0, SpaceServerStatusRole).toInt() == 0)
            result |= Qt::ItemIsDropEnabled;
        break;
    }
    case CFileModelItemBase::FOLDER_ITEM:
        result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
        break;
    case CFileModelItemBase::FILE_ITEM:
        result |= Qt::ItemIsDragEnabled;
        break;
    case CFileModelItemBase::TRASH_ITEM:
        result |= Qt::ItemIsDropEnabled;
        break;
    default:
        break;
    }
    return result;
}

Qt::DropActions CFileModel::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions CFileModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Empties the tree and fetches the top level again. The delay entries are not touched here, so the
// new items can still look up theirs.
int CFileModel::reload()
{
    if (!m_RootItem)
        return -1;
    m_RootItem->removeChildren();
    // A view (or a model tester) may have fetched the root again on the removal.
    if (m_RootItem->childCount() == 0)
        m_RootItem->fetchChildren();
    return -1;
}

// An invalid index stands for the root. Methods that must not treat it so, such as data() and
// flags(), test isValid() before calling.
CFileModelItemBase *CFileModel::getItem(const QModelIndex &index) const
{
    if (!index.isValid())
        return m_RootItem;
    // The internal pointer of another model's index, a proxy's for example, would be cast to an
    // item it does not point to.
    if (index.model() != this) {
        ZQ_ASSERT(index.model() == dynamic_cast<const QAbstractItemModel *>(this));
        return nullptr;
    }
    return static_cast<CFileModelItemBase *>(index.internalPointer());
}

// Keeps the order of the indexes. Several columns of one row give the same item several times.
QList<CFileModelItemBase *> CFileModel::getItems(const QModelIndexList &indexes, quint32 typeMask) const
{
    QList<CFileModelItemBase *> result;
    for (const QModelIndex &index : indexes) {
        CFileModelItemBase *item = getItem(index);
        if (!item) {
            ZQ_ASSERT(false);
            continue;
        }
        const quint32 type = quint32(item->getType());
        // All bits of the type must be in the mask: with mask 6, types 2 and 4 pass and type 8
        // does not.
        if ((type & typeMask) == type)
            result.append(item);
    }
    return result;
}

// Drops every item that has an ancestor in the list, so an action on a folder is not repeated for
// its contents: folder A, a file inside A and a file beside A leave A and the file beside it.
QList<CFileModelItemBase *> CFileModel::getTopLevelItems(const QList<CFileModelItemBase *> &items)
{
    QList<CFileModelItemBase *> result;
    for (CFileModelItemBase *item : items) {
        bool covered = false;
        for (CFileModelItemBase *up = item->parent(); up && !covered; up = up->parent()) {
            // An ancestor in another Space or on the other side of the trash border does not cover
            // the item. A trashed file thus stays in the result even when the untrashed Space item
            // above it is listed too.
            if (up->spaceID() != item->spaceID() || up->isTrashed() != item->isTrashed())
                break;
            covered = items.contains(up);
        }
        if (!covered)
            result.append(item);
    }
    return result;
}

CFileModelItemBase *CFileModel::findSpaceItem(quint32 spaceID) const
{
    if (!m_RootItem) {
        ZQ_ASSERT(m_RootItem);
        return nullptr;
    }
    for (CFileModelItemBase *child : m_RootItem->children())
        if (child->spaceID() == spaceID)
            return child;
    return nullptr;
}

QModelIndex CFileModel::getSpaceIndex(quint32 spaceID) const
{
    // An unknown Space gives an invalid index, since getIndex() accepts null.
    return getIndex(findSpaceItem(spaceID));
}

QList<CFileModelItemBase *> CFileModel::getItemsForFile(quint32 fileID) const
{
    return m_Items.values(fileID);
}

void CFileModel::itemChanged(CFileModelItemBase *item)
{
    if (!item) {
        ZQ_ASSERT(item);
        return;
    }
    // The ancestors are reported too, up to but not including the root, so that a folder whose
    // display depends on its contents is repainted as well.
    for (CFileModelItemBase *current = item; current && current != m_RootItem; current = current->parent()) {
        const QModelIndex index = getIndex(current);
        emit dataChanged(index, index.sibling(index.row(), ColumnCount - 1));
    }
}

void CFileModel::removeItem(CFileModelItemBase *item)
{
    if (!item) {
        ZQ_ASSERT(item);
        return;
    }
    CFileModelItemBase *nodeParent = item->parent();
    if (!nodeParent) {
        ZQ_ASSERT(nodeParent);
        return;
    }
    nodeParent->removeChild(item);
}

// The parent's key comes from splitting the key's folder path into its own folder and last name.
// The chain ends at the Space's root, which has an empty path and the name "/".
CFileModelFolderKey CFileModel::getParentKey(const CFileModelFolderKey &key) const
{
    if (!key.isValid()) {
        ZQ_ASSERT(key.isValid());
        return CFileModelFolderKey();
    }
    if (key.m_Path.isEmpty()) {
        // The trashed root hangs below the normal one: Space 5, empty path, "/", trashed leads to
        // the same key untrashed. Asking for the parent of that one asserts and gives a default
        // key.
        if (key.m_Trashed && key.m_Name == QLatin1String("/"))
            return CFileModelFolderKey(key.m_SpaceID, QString(), key.m_Name, false);
        ZQ_ASSERT(key.m_Trashed || !key.m_Path.isEmpty());
        return CFileModelFolderKey();
    }
    const CPath path(key.m_Path);
    return CFileModelFolderKey(key.m_SpaceID, path.getFolderText(), path.getNameOrRoot(), key.m_Trashed);
}

CFileModelDelayInfo CFileModel::getDelayInfo(CFileModelItemBase *item) const
{
    if (!item)
        return CFileModelDelayInfo();
    return getDelayInfo(CFileModelFolderKey(item->spaceID(), item->getPath(), item->getName(), item->isTrashed()));
}

CFileModelDelayInfo CFileModel::getDelayInfo(const CFileModelFolderKey &key) const
{
    // value() returns a default entry for an unknown path and, unlike operator[], does not add one
    // to the map.
    return m_DelayedPaths.value(key);
}

// Compares the folder text exactly, so only direct entries of that folder count and the caller
// must pass the path in the form the delay signals use. Trashed entries are left out.
QStringList CFileModel::getDelayedNames(quint32 spaceID, const QString &folderText) const
{
    QStringList names;
    for (auto it = m_DelayedPaths.cbegin(); it != m_DelayedPaths.cend(); ++it)
        if (it.key().m_SpaceID == spaceID && !it.key().m_Trashed && it.key().m_Path == folderText)
            names.append(it.key().m_Name);
    return names;
}

// Returns the bits of the first matching entry in map order, not the union of all matches; nonzero
// means that something below the folder is delayed.
int CFileModel::getDelayedBitsBelow(CFileModelItemBase *folder, const QString &filterText) const
{
    if (!folder)
        return 0;
    CPath folderPath(folder->getPath());
    folderPath += CPath(folder->getName());
    for (auto it = m_DelayedPaths.cbegin(); it != m_DelayedPaths.cend(); ++it) {
        if (it.key().m_SpaceID != folder->spaceID())
            continue;
        CPath path(it.key().m_Path);
        path += CPath(it.key().m_Name);
        if (!path.isSubPath(folderPath, Qt::CaseInsensitive))
            continue;
        // The filter is tested on the entry's own name, ignoring case: "rep" accepts "Report.doc".
        // An entry without a name passes any filter.
        if (filterText.isEmpty() || it.key().m_Name.isEmpty() || it.key().m_Name.contains(filterText, Qt::CaseInsensitive))
            return it.value().delayType;
    }
    return 0;
}

CPath CFileModel::getFileSysPath(const CFileModelFolderKey &key) const
{
    CPath path = sSpaceManager()->getSpaceRoot(key.m_SpaceID);
    // Without a root the key's parts alone would form a path that points somewhere else, so the
    // result is empty.
    if (path.isEmpty())
        return CPath();
    path += CPath(key.m_Path);
    path += CPath(key.m_Name);
    return path;
}

// A key belongs to one folder item at a time. A later insert under the same key would replace the
// entry, which is why unbindParent() compares the item before erasing.
void CFileModel::bindParent(const CFileModelFolderKey &key, CFileModelItemFolder *item)
{
    ZQ_ASSERT(!m_Parents.contains(key));
    m_Parents.insert(key, item);
}

int CFileModel::unbindParent(const CFileModelFolderKey &key, CFileModelItemFolder *item)
{
    // A newer item bound under the same key keeps its entry.
    auto it = m_Parents.find(key);
    if (it == m_Parents.end() || it.value() != item)
        return 0;
    m_Parents.erase(it);
    return 1;
}

// Opens an insertion of the rows first to last, both included: three rows from row 2 are 2 and 4.
// The caller must add the children after this call and then close with endInsertRows(), or the
// views lose track of the rows.
void CFileModel::beginAppend(CFileModelItemBase *parent, int first, int last)
{
    m_MemoryRelease.noteWork();
    beginInsertRows(getIndex(parent), first, last);
}

// The rows must still exist at this point; they may go only between this call and endRemoveRows().
void CFileModel::beginRemove(CFileModelItemBase *parent, int first, int last)
{
    m_MemoryRelease.noteWork();
    beginRemoveRows(getIndex(parent), first, last);
}

// Gives the key of the folder that holds the row, not of the row itself: for "b.txt" in "docs" it
// names "docs". It must be built as in refreshPath(), or the lookup in m_Parents misses.
CFileModelFolderKey CFileModel::folderKeyOfRow(const CDBFile &file)
{
    const CPath path(file.getPath());
    return CFileModelFolderKey(file.getSpaceID(), path.getFolderText(), path.getNameOrRoot(), file.isTrashed());
}

// A signal carries a copy of the row that may be outdated on arrival, so the row is read again by
// id. The name is not compared, so a rename within the folder still matches. "current" is filled
// even when the result is false, and applyChangedRow() uses it to follow a moved row.
bool CFileModel::currentRowMatches(const CDBFile &file, CDBFile *current) const
{
    bool ok = false;
    *current = CDBFile::getByID(file.getID(), &ok);
    if (!ok || current->isNull() || !current->isValid())
        return false;
    return current->isVisible() && current->getPath() == file.getPath() && current->isTrashed() == file.isTrashed();
}

void CFileModel::onFileEntryChanged(CDBFile file)
{
    applyChangedRow(file, 0);
}

void CFileModel::applyChangedRow(const CDBFile &file, int depth)
{
    // An empty path is accepted only for a row named "/", the root row of a Space.
    if (file.isNull() || file.getID() == 0 || (file.getPath().isEmpty() && file.getName() != QLatin1String("/")))
        return;
    const QList<CFileModelItemBase *> items = m_Items.values(file.getID());
    CDBFile current;
    if (items.isEmpty()) {
        if (file.getPath().isEmpty())
            return;
        CFileModelItemFolder *folder = m_Parents.value(folderKeyOfRow(file));
        // A folder that is not loaded needs no insertion; its rows are read when it is fetched.
        if (!folder || !folder->childrenFetched())
            return;
        if (currentRowMatches(file, &current)) {
            // The cache gets the row before the item is inserted, so reads set off by the
            // insertion can find it.
            sGuiItemCache()->insertFile(file, m_Items.size());
            insertChildForRow(folder, file);
        } else if (!current.isNull() && current.isValid() && current.isVisible() && depth < MaxRedirects) {
            // The row has moved since the signal was sent, so its present folder is tried. Depths
            // 0 to 3 may redirect, which limits a row that keeps moving to five calls.
            applyChangedRow(current, depth + 1);
        }
        return;
    }
    // The list is a copy, so removing an item does not disturb the loop.
    for (CFileModelItemBase *item : items) {
        const int type = item->getType();
        // Space and trash items are updated without comparing paths and are not removed by a row
        // change; a Space item goes through onSpaceDeleted().
        if (type == CFileModelItemBase::SPACE_ITEM || type == CFileModelItemBase::TRASH_ITEM) {
            sGuiItemCache()->insertFile(file, m_Items.size());
            itemChanged(item);
        } else if (currentRowMatches(file, &current)) {
            sGuiItemCache()->insertFile(file, m_Items.size());
            itemChanged(item);
        } else {
            removeItem(item);
        }
    }
}

void CFileModel::insertChildForRow(CFileModelItemFolder *folder, const CDBFile &file)
{
    if (!folder) {
        ZQ_ASSERT(folder);
        return;
    }
    // A temporary item of the same name gives way to the real one, or the file would be listed
    // twice. The loop must end after the removal, since that changes the list it walks.
    for (CFileModelItemBase *child : folder->children()) {
        if (child->getType() == CFileModelItemBase::TEMP_FILE_ITEM && child->getName() == file.getName()) {
            folder->removeChild(child);
            break;
        }
    }
    CFileModelItemBase *item = nullptr;
    if (file.isDirectory())
        item = new CFileModelItemFolder(file.isTrashed(), this, file);
    else
        item = new CFileModelItemFile(file.getSpaceID(), this, file.isTrashed(), file.getID());
    folder->appendChildren({ item });
}

void CFileModel::onVersionEntryChanged(CDBVersion version)
{
    if (version.isNull())
        return;
    if (!m_Items.contains(version.getFileID())) {
        // For a file without items, only a version already in the cache is replaced, so that it
        // does not go stale; others are not added.
        if (!sGuiItemCache()->getVersion(version.getID(), false).isNull())
            sGuiItemCache()->insertVersion(version);
        return;
    }
    // The cache is renewed first so that the refreshed items can read the new version.
    sGuiItemCache()->insertVersion(version);
    for (CFileModelItemBase *item : m_Items.values(version.getFileID()))
        item->refresh();
}

void CFileModel::onFileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                               ZQ::FileDelayType delayType)
{
    if (path.isEmpty() || name.isEmpty()) {
        ZQ_ASSERT(!path.isEmpty());
        ZQ_ASSERT(!name.isEmpty());
        return;
    }
    const CFileModelFolderKey key(spaceID, path, name, trashed);
    // operator[] creates the entry on the first delay of a path. Later delays add their bits: 1
    // followed by 4 gives 5, and each bit has to be cleared by its own type.
    CFileModelDelayInfo &info = m_DelayedPaths[key];
    info.isDir = isDir;
    // A text made for the earlier bits must not outlast them.
    info.text.clear();
    info.delayType |= int(delayType);
    // The cached file information is renewed before the item, which may read it while refreshing.
    sGuiItemCache()->refreshFileInfo(getFileSysPath(key));
    refreshPath(spaceID, path, name, trashed);
    updateDelayedFileCount();
}

void CFileModel::onFileUndelayed(quint32 spaceID, QString path, QString name, bool, bool trashed,
                                 ZQ::FileDelayType delayType)
{
    if (path.isEmpty() || name.isEmpty()) {
        ZQ_ASSERT(!path.isEmpty());
        ZQ_ASSERT(!name.isEmpty());
        updateDelayedFileCount();
        return;
    }
    clearDelayBits(CFileModelFolderKey(spaceID, path, name, trashed), int(delayType));
}

// Clears the given bits and drops the entry when none is left: 5 without 4 leaves 1 and stays,
// then 1 without 1 is 0 and goes. The key is read again after the erase, so it must not be a
// reference into m_DelayedPaths.
void CFileModel::clearDelayBits(const CFileModelFolderKey &key, int bits)
{
    auto it = m_DelayedPaths.find(key);
    if (it != m_DelayedPaths.end()) {
        it->delayType &= ~bits;
        if (it->delayType == 0)
            m_DelayedPaths.erase(it);
        refreshPath(key.m_SpaceID, key.m_Path, key.m_Name, key.m_Trashed);
    }
    updateDelayedFileCount();
}

void CFileModel::onFileAllUndelayed(quint32 spaceID, ZQ::FileDelayType delayType)
{
    for (auto it = m_DelayedPaths.begin(); it != m_DelayedPaths.end();) {
        if (it.key().m_SpaceID == spaceID) {
            it->delayType &= ~int(delayType);
            if (it->delayType == 0) {
                // erase() already returns the next entry; the continue skips the increment, which
                // would otherwise pass over one.
                it = m_DelayedPaths.erase(it);
                continue;
            }
        }
        ++it;
    }
    updateDelayedFileCount();
}

void CFileModel::refreshPath(quint32 spaceID, const QString &path, const QString &name, bool trashed)
{
    const CPath folderPath(path);
    const CFileModelFolderKey folderKey(spaceID, folderPath.getFolderText(), folderPath.getNameOrRoot(), trashed);
    CFileModelItemFolder *folder = m_Parents.value(folderKey);
    // Only a loaded folder has anything to refresh; the delay entry itself is kept regardless.
    if (!folder || !folder->childrenFetched())
        return;
    CPath entryPath(path);
    entryPath += CPath(name);
    const QList<CFileModelItemBase *> children = folder->getChildren(spaceID, entryPath.toFolderText());
    bool ok = false;
    const QList<CDBFile> rows = CDBFile::listByPathAndName(spaceID, path, name, VisibleNotTrashed, &ok);
    if (!ok) {
        // After a failed read the tree stays as it is, since an empty list would look like a
        // deleted file.
        ZQ_ASSERT(ok);
        return;
    }
    // One item and one row with the same id mean that only the entry's state changed, so
    // refreshing that item is enough. Any other combination, such as no item for one row or an
    // item with another id, calls for a refresh of the whole folder.
    if (children.size() == 1 && rows.size() == 1 && children.first()->fileID() == rows.first().getID()) {
        children.first()->refresh();
        sGuiItemCache()->insertFile(rows.first(), m_Items.size());
        return;
    }
    folder->refresh();
}

void CFileModel::updateDelayedFileCount()
{
    // Counts paths, not bits: a file delayed for two reasons counts once.
    sMainFormBase()->setDelayedFileCount(m_DelayedPaths.size());
}

void CFileModel::addSpace(quint32 spaceID)
{
    // A Space already listed is treated as changed, so it never gets a second row.
    if (findSpaceItem(spaceID)) {
        onSpaceChanged(spaceID);
        return;
    }
    const CFileModelItemSpace::State state = CFileModelItemSpace::readState(spaceID);
    if (!state.found) {
        ZQ_ASSERT(state.found);
        return;
    }
    m_RootItem->appendChildren({ new CFileModelItemSpace(spaceID, state.rootFileID, this) });
}

void CFileModel::onSpaceChanged(quint32 spaceID)
{
    if (spaceID == 0) {
        ZQ_ASSERT(spaceID);
        return;
    }
    auto *space = dynamic_cast<CFileModelItemSpace *>(findSpaceItem(spaceID));
    // Without an item the controller is told of the Space instead, provided its state can still be
    // read.
    if (!space) {
        // A removed Space stays reachable by id as the deleted one: gone.
        if (CFileModelItemSpace::readState(spaceID).found)
            sFileModelController()->onSpaceAdded(spaceID);
        return;
    }
    // The item takes over the new phase before the views are told to read it again.
    space->spacePhaseChanged();
    itemChanged(space);
}

void CFileModel::onSpaceDeleted(quint32 spaceID)
{
    if (spaceID == 0) {
        ZQ_ASSERT(spaceID);
        return;
    }
    CFileModelItemBase *space = findSpaceItem(spaceID);
    // The hub may report a deletion more than once: a Space already gone stays gone.
    if (!space)
        return;
    if (!space->parent()) {
        ZQ_ASSERT(space->parent());
        return;
    }
    removeItem(space);
}
