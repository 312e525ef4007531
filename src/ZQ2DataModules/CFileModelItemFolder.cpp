/*
 * Shows a folder row and keeps its child items in step with the database. bind() registers the
 * item with the model under its file ID and its folder key, and unbind() withdraws both.
 * fetchChildren() builds the children once from the file rows and the delayed names,
 * removeChildren() allows that again, and refresh() applies the difference between a new read and
 * the present children. Rows go into the GUI item cache before items are made, because the items
 * read them from there by ID. Filters ask the database about the contents, so a folder can match
 * through children that are not loaded yet.
 */
#include "ZQ2DataModules/CFileModelItemFolder.h"

#include <QCoreApplication>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemFile.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CFileModelItemTempFile.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "gui/CGuiHelper.h"
#include "gui/PeerText.h"
#include "threading/logging/CLogStream.h"

namespace {
// Filter kinds of the file flags.
constexpr int FolderVisibleNotTrashed = 8;
constexpr int VisibleTrashed = 20;
constexpr int TrashedVersionConflicts = 26;
constexpr int Conflicts = 27;

// A query that is not active counts as having no row, so a failed search reads as no match.
bool hasRow(CDBQuery query)
{
    return query.isActive() && query.next();
}
} // namespace

CFileModelItemFolder::CFileModelItemFolder(bool trashed, CFileModel *model, const CDBFile &file)
    : CFileModelItemBase(file.getSpaceID(), model, trashed)
{
    bind(file);
}

// Leaves m_FileID at 0 and the item unregistered until bind() is called. In that state data(),
// getPath(), getName(), fetchChildren(), refresh() and getChildren() of this class assert and give
// up, so bind() or an override has to come first.
CFileModelItemFolder::CFileModelItemFolder(quint32 spaceID, CFileModel *model, bool trashed)
    : CFileModelItemBase(spaceID, model, trashed)
{
}

CFileModelItemFolder::~CFileModelItemFolder()
{
    unbind();
}

// Needs an item without children, as those would belong to another folder's contents; a failed
// check leaves the item as it was. The key takes its Space from the row while m_SpaceID stays
// unchanged, so both have to name the same Space. An earlier binding is not withdrawn here: call
// unbind() before switching rows.
void CFileModelItemFolder::bind(const CDBFile &file)
{
    if (childCount() != 0) {
        ZQ_ASSERT(childCount() == 0);
        return;
    }
    if (file.isNull() || !file.isValid()) {
        ZQ_ASSERT(file.isValid());
        return;
    }
    m_FileID = file.getID();
    m_Model->addItemEntry(m_FileID, this);
    m_Model->bindParent(CFileModelFolderKey(file.getSpaceID(), file.getPath(), file.getName(), m_Trashed), this);
}

// The children go first, while this folder is still registered. The folder key is rebuilt from the
// row if that can be read; without a row, or with ID 0, the model is asked for the keys that lead
// to this item. m_FileID is cleared last because the steps before need it. When the destructor
// runs this, the virtual removeChildren() resolves to the version of this class.
void CFileModelItemFolder::unbind()
{
    removeChildren();
    if (m_FileID == 0) {
        for (const CFileModelFolderKey &key : m_Model->parentKeysOf(this))
            m_Model->unbindParent(key, this);
        return;
    }
    m_Model->removeItemEntry(m_FileID, this);
    const CDBFile file = sGuiItemCache()->getFile(m_FileID, true);
    if (!file.isNull() && file.isValid())
        m_Model->unbindParent(CFileModelFolderKey(file.getSpaceID(), file.getPath(), file.getName(), m_Trashed), this);
    else
        for (const CFileModelFolderKey &key : m_Model->parentKeysOf(this))
            m_Model->unbindParent(key, this);
    m_FileID = 0;
}

// Hides row() of the base class: inside this class it means the file row from the cache, while
// through a CFileModelItemBase pointer it is the position in the parent's list. The result can be
// null.
CDBFile CFileModelItemFolder::row()
{
    return sGuiItemCache()->getFile(m_FileID, true);
}

int CFileModelItemFolder::getType() const
{
    return FOLDER_ITEM;
}

QVariant CFileModelItemFolder::data(int column, int role)
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return QVariant();
    }
    const CDBFile itm = row();
    if (itm.isNull() && !checkDBConsistency(m_FileID)) {
        ZQ_ASSERT(itm.isValid() || checkDBConsistency(m_FileID));
        return QVariant();
    }
    if (!itm.isNull() && !itm.isDirectory())
        ZQ_ASSERT(itm.isDirectory());
    const int delayBits = m_Model->getDelayInfo(this).delayType;
    switch (role) {
    case Qt::DisplayRole:
        if (itm.isNull())
            return QString();
        // Columns 1 and 4, size and version for a file, fall to the empty text of the default.
        switch (column) {
        case 0:
            // Names come from peers: drawn so that nothing in them hides or
            // reorders the rest.
            return PeerText::displayForm(itm.getName());
        case 2:
            return CGuiHelper::formatDateTime(getDateTime());
        case 3:
            return PeerText::displayForm(
                sUserManager()->getUserNameByDeviceID(m_SpaceID, m_Trashed ? itm.getTrasherID() : itm.getCreatorID()));
        case 5:
            return CGuiHelper::permissionsToString(itm.getPermissions());
        case 6:
            return CGuiHelper::attributesToString(itm.getAttributes());
        default:
            return QString();
        }
    case Qt::DecorationRole: {
        if (column != 0)
            return QVariant();
        // The lowest set bit wins: 0x6 gives OV_IN_PROCESS and 0x5 gives OV_LOCKED, where a file
        // shows OV_DELAYED for both. Absence from the Space folder shows just when none of the
        // three bits is set.
        int overlay = CAppIcons::OV_NONE;
        if (delayBits & 0x1)
            overlay = CAppIcons::OV_LOCKED;
        else if (delayBits & 0x2)
            overlay = CAppIcons::OV_IN_PROCESS;
        else if (delayBits & 0x4)
            overlay = CAppIcons::OV_DELAYED;
        else if (!itm.isNull() && !itm.isTrashed() && itm.getCurrentVersionIDInFS() == 0)
            overlay = CAppIcons::OV_NOT_AVAILABLE;
        return sAppIcons()->getFolderIcon(overlay);
    }
    case Qt::ToolTipRole:
        return statusToolTip(itm, delayBits);
    case Qt::TextAlignmentRole:
        return column == 0 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        return statusColor(itm);
    case CFileModel::ItemTypeRole:
        // A virtual call, so a derived class that overrides getType() reports its own type.
        return getType();
    case CFileModel::SpaceIDRole:
        return m_SpaceID;
    case CFileModel::FileIDRole:
        return m_FileID;
    case CFileModel::VersionIDRole:
        return itm.getCurrentVersionIDInFS();
    default:
        return QVariant();
    }
}

QString CFileModelItemFolder::getPath()
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return QString();
    }
    const CDBFile file = row();
    return file.isNull() ? QString() : file.getPath();
}

QString CFileModelItemFolder::getName()
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return QString();
    }
    const CDBFile file = row();
    return file.isNull() ? QString() : file.getName();
}

qint64 CFileModelItemFolder::getSize()
{
    // The sizes of the files below are not added up.
    return 0;
}

QDateTime CFileModelItemFolder::getDateTime()
{
    const CDBFile file = row();
    if (file.isNull() || !file.isDirectory())
        return QDateTime();
    return (m_Trashed ? file.getTrashTime() : file.getCreateTime()).toLocalTime();
}

CPath CFileModelItemFolder::fileSysPath()
{
    const CDBFile file = row();
    if (file.isNull()) {
        ZQ_ASSERT(file.isValid() || checkDBConsistency(m_FileID));
        return CPath();
    }
    return childOfParentPath(file.getName());
}

// Gives the form that listings and searches take. Callers append a bare name to it, so it has to
// end in a separator: docs/ plus a.txt gives docs/a.txt.
QString CFileModelItemFolder::folderText()
{
    CPath path(getPath());
    path += CPath(getName());
    return path.toFolderText();
}

// False means the read failed. Both callers then return before touching the children, so a
// database error does not empty the folder on screen. In the Trash there are no delayed names to
// add.
bool CFileModelItemFolder::readChildRows(QList<CDBFile> &rows, QStringList &delayedNames)
{
    bool ok = false;
    const QString folder = folderText();
    rows = CDBFile::listByFolder(m_SpaceID, folder, m_Trashed ? VisibleTrashed : FolderVisibleNotTrashed, 0, &ok);
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    delayedNames = m_Trashed ? QStringList() : m_Model->getDelayedNames(m_SpaceID, folder);
    return true;
}

// The caller passes the new item to appendChildren(), which makes this folder its owner. A folder
// child binds itself in its constructor, so the model knows it before it has a parent.
CFileModelItemBase *CFileModelItemFolder::createItemForRow(const CDBFile &file)
{
    if (file.isDirectory())
        return new CFileModelItemFolder(m_Trashed, m_Model, file);
    return new CFileModelItemFile(m_SpaceID, m_Model, m_Trashed, file.getID());
}

void CFileModelItemFolder::fetchChildren()
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return;
    }
    // An empty folder stays fetchable for the view; its rows arrive by signal.
    if (m_ChildrenFetched)
        return;
    QList<CDBFile> rows;
    QStringList delayedNames;
    if (!readChildRows(rows, delayedNames))
        return;
    const QString folder = folderText();
    QList<CFileModelItemBase *> items;
    for (const CDBFile &file : qAsConst(rows)) {
        // A name with a row gets a normal item; what is left in the list has no row. Rows a and b
        // with delayed names b and c give normal items for a and b and a temporary one for c.
        delayedNames.removeAll(file.getName());
        sGuiItemCache()->insertFile(file, rows.size() + m_Model->itemCount());
        items.append(createItemForRow(file));
    }
    for (const QString &name : qAsConst(delayedNames)) {
        ZQ_ASSERT(!name.isEmpty());
        items.append(new CFileModelItemTempFile(m_SpaceID, CPath(folder + name), m_Model));
    }
    appendChildren(items);
    // Set at the end, so that a failed read leaves the folder unfetched and the next call tries
    // again.
    m_ChildrenFetched = true;
}

// Works by elimination. With children 1 and 2 against rows 2 and 3, item 1 is removed, item 2 is
// announced as changed and its row struck out, and row 3 is left over and gets a new item. Kept
// children remain the same objects, so what is loaded below them survives.
void CFileModelItemFolder::refresh()
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return;
    }
    QList<CDBFile> rows;
    QStringList delayedNames;
    if (!readChildRows(rows, delayedNames))
        return;
    for (const CDBFile &file : qAsConst(rows)) {
        sGuiItemCache()->insertFile(file, rows.size() + m_Model->itemCount());
        delayedNames.removeAll(file.getName());
    }
    // removeChild() changes m_Children, so the loop walks a copy of the list.
    const QList<CFileModelItemBase *> current = m_Children;
    for (CFileModelItemBase *child : current) {
        if (child->getType() == TEMP_FILE_ITEM) {
            // Names with a row were struck out above, so a temporary item whose file now has one
            // finds no match, is removed and gives way to a file item below. A match uses up the
            // name; otherwise a second temporary item would be added for it.
            if (delayedNames.removeAll(child->getName()) == 0)
                removeChild(child);
            else
                m_Model->itemChanged(child);
            continue;
        }
        // Children of other kinds do not come from this listing and must not be taken for deleted
        // rows.
        if (child->getType() != FOLDER_ITEM && child->getType() != FILE_ITEM)
            continue;
        if (CDBFile::removeFromListByID(rows, child->fileID()) == 0)
            removeChild(child);
        else
            m_Model->itemChanged(child);
    }
    QList<CFileModelItemBase *> items;
    for (const CDBFile &file : qAsConst(rows))
        items.append(createItemForRow(file));
    const QString folder = folderText();
    for (const QString &name : qAsConst(delayedNames))
        items.append(new CFileModelItemTempFile(m_SpaceID, CPath(folder + name), m_Model));
    appendChildren(items);
}

// Searches the loaded children without fetching, and does not compare this folder itself. Exact
// matches are collected; a folder whose text begins the sought one is entered and its answer
// returned. Seeking a/b/c/ from a/, the child a/b/ is a prefix and is entered, and there a/b/c/
// matches.
QList<CFileModelItemBase *> CFileModelItemFolder::getChildren(quint32 spaceID, const QString &text)
{
    if (m_FileID == 0) {
        ZQ_ASSERT(m_FileID);
        return {};
    }
    if (spaceID != m_SpaceID) {
        ZQ_ASSERT(m_SpaceID == spaceID);
        return {};
    }
    QList<CFileModelItemBase *> result;
    for (CFileModelItemBase *child : qAsConst(m_Children)) {
        CPath childPath(child->getPath());
        childPath += CPath(child->getName());
        const QString childText = childPath.toFolderText();
        if (childText == text) {
            result.append(child);
        } else if (child->getType() == FOLDER_ITEM && text.startsWith(childText)) {
            ZQ_ASSERT(result.isEmpty());
            return child->getChildren(spaceID, text);
        }
    }
    return result;
}

// Another kind of item asserts and gives false, so the caller has to settle folders against files
// before it comes here.
bool CFileModelItemFolder::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    if (!dynamic_cast<CFileModelItemFolder *>(other)) {
        const bool itm = false;
        ZQ_ASSERT(itm);
        return false;
    }
    return compareColumns(other, column);
}

// Holds for an empty folder too, since its rows may be unread or arrive later.
bool CFileModelItemFolder::isExpandable()
{
    return true;
}

void CFileModelItemFolder::removeChildren()
{
    CFileModelItemBase::removeChildren();
    // Without this, fetchChildren() would return at once and the emptied folder would stay empty.
    m_ChildrenFetched = false;
}

bool CFileModelItemFolder::matchesFilter(int filterType, const QString &text)
{
    if (filterType == FT_All)
        return true;
    return folderFilter(folderText(), filterType, text);
}

// Asks whether the folder or something below it matches, so that a parent passes when the match
// lies deeper. Tests on the model and the cached row come before the SQL where there are such
// tests, and one found row is enough.
bool CFileModelItemFolder::folderFilter(const QString &folder, int filterType, const QString &text)
{
    CDBAPI api;
    CDBFileFlag flags;
    switch (filterType) {
    case FT_All:
    case FT_Explicit: {
        if (m_Model->getDelayedBitsBelow(this, text) != 0)
            return true;
        CFileModelItemSpace *space = getSpaceItem();
        const QString spaceName = space ? space->data(0, Qt::DisplayRole).toString() : QString();
        if (containsText(spaceName + folder, text))
            return true;
        return hasRow(api.findFiles(m_SpaceID, folder, flags.getSqlList(m_Trashed ? VisibleTrashed : FolderVisibleNotTrashed),
                                    true, true, 0, text, CDBGlobal::MM_Contains, false, QDateTime(), 1));
    }
    case FT_Delayed:
        return m_Model->getDelayedBitsBelow(this, text) != 0;
    case FT_Upload:
        // The second query runs just when the first finds nothing.
        return hasRow(api.findFilesWithUnnumberedVersions(m_SpaceID, folder, text))
            || hasRow(api.findFilesWithDelayedUploads(m_SpaceID, folder, text));
    case FT_Conflicts: {
        // The folder's own row is tested apart from the search. An item of another type or without
        // ID goes straight to the query.
        if (getType() == FOLDER_ITEM && m_FileID != 0 && containsText(getName(), text)) {
            const CDBFile own = sGuiItemCache()->getFile(m_FileID, true);
            if (own.getFlags() & (CDBFileFlag::NameConflict | CDBFileFlag::VersionConflict | CDBFileFlag::InvalidPathName))
                return true;
        }
        return hasRow(api.findFiles(m_SpaceID, folder, flags.getSqlList(m_Trashed ? TrashedVersionConflicts : Conflicts),
                                    true, true, 0, text, CDBGlobal::MM_Contains, false, QDateTime(), 1));
    }
    case FT_Published:
        return hasRow(api.findFilesWithPublications(m_SpaceID, folder, text));
    case FT_Comments:
        return hasRow(api.findFilesWithComments(m_SpaceID, folder, text));
    case FT_Missing: {
        // Nothing in the Trash counts as missing; the file items answer the same.
        if (m_Trashed)
            return false;
        if (getType() == FOLDER_ITEM && m_FileID != 0 && containsText(getName(), text)) {
            const CDBFile own = sGuiItemCache()->getFile(m_FileID, true);
            if (!own.isNull() && own.getCurrentVersionIDInFS() == 0)
                return true;
        }
        return hasRow(api.findFiles(m_SpaceID, folder, flags.getSqlList(FolderVisibleNotTrashed), true, true, 2, text,
                                    CDBGlobal::MM_Contains, false, QDateTime(), 1));
    }
    default:
        return true;
    }
}
