/*
 * Keeps the rows of the file tree as a hierarchy in which an item owns its children. Adding and
 * removing rows is bracketed by begin and end calls to the model, so the model learns of a change
 * before and after the child list is altered. An item gets its parent when it is appended, and its
 * row number, Space and path are then found through that parent. Other helpers turn database flags
 * and delay bits into tool tips and colours, compare rows for sorting and check file records.
 * Paths are given out only if they lie inside the Space's root, otherwise they are empty.
 */
#include "ZQ2DataModules/CFileModelItemBase.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QStringList>

#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersion.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

CFileModelItemBase::CFileModelItemBase(quint32 spaceID, CFileModel *model, bool trashed)
    : m_Model(model)
    , m_SpaceID(spaceID)
    , m_Trashed(trashed)
{
    ZQ_ASSERT(m_Model != 0);
}

// Frees the whole subtree without telling the model. Rows that the model still shows have to go
// through removeChildren or removeChild instead.
CFileModelItemBase::~CFileModelItemBase()
{
    qDeleteAll(m_Children);
    m_Children.clear();
}

int CFileModelItemBase::getType() const
{
    return BASE_ITEM;
}

// The base item has no source of children. Reaching this version asserts, and the caller gets an
// empty list.
QList<CFileModelItemBase *> CFileModelItemBase::getChildren(quint32, const QString &)
{
    ZQ_ASSERT(false);
    return {};
}

bool CFileModelItemBase::isExpandable()
{
    return true;
}

void CFileModelItemBase::removeChildren()
{
    if (m_Children.isEmpty())
        return;
    // The children empty themselves before this item announces its own removal, so the begin and
    // end calls of different levels never nest.
    for (CFileModelItemBase *child : qAsConst(m_Children))
        child->removeChildren();
    m_Model->beginRemove(this, 0, m_Children.size() - 1);
    // The list is emptied before the items are deleted, so a lookup in between cannot meet a
    // dangling pointer. Three children are announced as rows 0 to 2; the early return above avoids
    // a range of 0 to -1.
    const QList<CFileModelItemBase *> gone = m_Children;
    m_Children.clear();
    qDeleteAll(gone);
    m_Model->endRemove();
}

// Climbs the parents until one of them answers differently from this version. The result is null
// if the chain ends without such an item.
CFileModelItemSpace *CFileModelItemBase::getSpaceItem()
{
    return m_ParentItem ? m_ParentItem->getSpaceItem() : nullptr;
}

void CFileModelItemBase::refresh()
{
    ZQ_ASSERT(false);
}

bool CFileModelItemBase::matchesFilter(int, const QString &)
{
    return true;
}

// Searches the parent's list, so the cost grows with the number of siblings. An item that has not
// been appended yet has no row and gives -1.
int CFileModelItemBase::row() const
{
    if (!m_ParentItem) {
        ZQ_ASSERT(m_ParentItem);
        return -1;
    }
    return m_ParentItem->m_Children.indexOf(const_cast<CFileModelItemBase *>(this));
}

// The child must belong to this item. It is deleted here and the caller's own pointer is set to
// null, so the pointer cannot be used afterwards by mistake.
void CFileModelItemBase::removeChild(CFileModelItemBase *&child)
{
    if (!child || child->m_ParentItem != this) {
        ZQ_ASSERT(child && child->m_ParentItem == this);
        return;
    }
    child->removeChildren();
    const int position = m_Children.indexOf(child);
    if (position < 0)
        return;
    m_Model->beginRemove(this, position, position);
    m_Children.removeAt(position);
    delete child;
    child = nullptr;
    m_Model->endRemove();
}

// Takes ownership of the items, which must not have a parent yet. With three children present and
// two added, the model is told of rows 3 to 4 before the list grows.
void CFileModelItemBase::appendChildren(const QList<CFileModelItemBase *> &items)
{
    if (items.isEmpty())
        return;
    const int first = m_Children.size();
    m_Model->beginAppend(this, first, first + items.size() - 1);
    for (CFileModelItemBase *item : items) {
        ZQ_ASSERT(!item->m_ParentItem);
        item->m_ParentItem = this;
        m_Children.append(item);
    }
    m_Model->endAppend();
}

// Several bits may be set, but one text is returned, the lowest bit first: 0x6 gives the text for
// processing in progress. No known bit gives an empty string.
QString CFileModelItemBase::delayText(int delayBits)
{
    if (delayBits & 0x1)
        return QCoreApplication::translate("CFileModelItem", "File/Dir is locked or in use by another process.");
    if (delayBits & 0x2)
        return QCoreApplication::translate("CFileModelItem", "Processing in progress for this File/Dir.");
    if (delayBits & 0x4)
        return QCoreApplication::translate("CFileModelItem", "Processing delayed for this File/Dir.");
    return QString();
}

// Unlike delayText, this gathers a line for each condition that holds. With none it returns an
// invalid QVariant, not an empty string.
QVariant CFileModelItemBase::statusToolTip(const CDBFile &file, int delayBits)
{
    QStringList lines;
    const quint32 flags = file.getFlags();
    const bool directory = flags & CDBFileFlag::Directory;
    if (flags & CDBFileFlag::InvalidPathName)
        lines << QCoreApplication::translate("CFileModelItem", "Invalid path/name or path/name too long.");
    if (flags & CDBFileFlag::NameConflict)
        lines << QCoreApplication::translate("CFileModelItem", "Name conflict with other file or dir.");
    if (flags & CDBFileFlag::Virtual)
        lines << QCoreApplication::translate("CFileModelItem", "No representation in file system (virtual).");
    if (!directory && (flags & CDBFileFlag::VersionConflict))
        lines << QCoreApplication::translate("CFileModelItem", "Two ore more versions are conflicted.");
    if (!directory && (flags & CDBFileFlag::OfflineAvailable))
        lines << QCoreApplication::translate("CFileModelItem", "File is marked offline available.");
    // Null records and trashed entries are exempt, so the line appears only for an existing entry
    // outside the Trash with no version in the file system.
    if (!file.isNull() && !(flags & CDBFileFlag::Trashed) && file.getCurrentVersionIDInFS() == 0)
        lines << QCoreApplication::translate("CFileModelItem", "File/Dir not accessible in file system.");
    const QString delay = delayText(delayBits);
    if (!delay.isEmpty())
        lines << delay;
    if (lines.isEmpty())
        return QVariant();
    return lines.join(QLatin1Char('\n'));
}

// Red is tested before grey, so a virtual entry with a name conflict shows red. Other entries get
// no colour of their own.
QVariant CFileModelItemBase::statusColor(const CDBFile &file)
{
    const quint32 flags = file.getFlags();
    if (flags & (CDBFileFlag::InvalidPathName | CDBFileFlag::NameConflict))
        return QBrush(QColor(255, 37, 0));
    if (flags & CDBFileFlag::Virtual)
        return QBrush(QColor(160, 160, 160));
    return QVariant();
}

QVariant CFileModelItemBase::alignment(int column)
{
    // Column 1 is the one compareColumns sorts by size, so its values line up on the right.
    if (column == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (column >= 0 && column < CFileModel::ColumnCount)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return QVariant();
}

// True means that no contradiction was found, so id 0, a missing record and a directory all pass.
// A file needs at least one version, and each must be valid. A failed database read counts as
// inconsistent.
bool CFileModelItemBase::checkDBConsistency(quint32 fileID)
{
    if (fileID == 0)
        return true;
    bool ok = false;
    const CDBFile file = CDBFile::getByID(fileID, &ok);
    if (!ok)
        return false;
    if (file.isNull())
        return true;
    if (!file.isValid())
        return false;
    if (file.isDirectory())
        return true;
    const QList<CDBVersion> versions = CDBVersion::listByFile(fileID, 0, &ok);
    if (!ok || versions.isEmpty())
        return false;
    for (const CDBVersion &version : versions)
        if (!version.isValid())
            return false;
    return true;
}

// An empty candidate matches as well, so a row without text is not filtered out.
bool CFileModelItemBase::containsText(const QString &candidate, const QString &text)
{
    return text.isEmpty() || candidate.isEmpty() || candidate.contains(text, Qt::CaseInsensitive);
}

// Size and date are compared as values, because as text 10 would come before 9. The other columns
// compare what they display.
bool CFileModelItemBase::compareColumns(CFileModelItemBase *other, int column)
{
    if (column == 1)
        return getSize() < other->getSize();
    if (column == 2)
        return getDateTime() < other->getDateTime();
    return naturalCompare(data(column, Qt::DisplayRole).toString(), other->data(column, Qt::DisplayRole).toString())
        < 0;
}

// An empty parent path makes the child's path empty too, so a single unusable folder blanks the
// paths of everything below it.
CPath CFileModelItemBase::childOfParentPath(const QString &name)
{
    if (!parent()) {
        ZQ_ASSERT(parent());
        return CPath();
    }
    CPath path = parent()->fileSysPath();
    if (path.isEmpty())
        return CPath();
    path += CPath(name);
    return containedPath(path);
}

// Returns the normalized path, or an empty one if the Space has no root or the path is outside it.
// The comparison is case-sensitive. Callers have to treat empty as no usable path, as
// createMimeData does when it leaves out the URL.
CPath CFileModelItemBase::containedPath(const CPath &path)
{
    if (path.isEmpty())
        return CPath();
    CPath normalized = path;
    normalized.normalize();
    const CPath root = sSpaceManager()->getSpaceRoot(m_SpaceID);
    if (root.isEmpty() || !normalized.isSubPath(root, Qt::CaseSensitive)) {
        ZQ_WARNING << "path of file" << m_FileID << "lies outside its Space:" << path.toString();
        return CPath();
    }
    return normalized;
}
