/*
 * Represents an entry known from its path in a Space and from the model's delay information,
 * before a database row exists for it. data() combines two sources: cached file information for
 * what is on disk, and the delay bits stored under delayKey() for the overlay and the tooltip. If
 * the entry is not on disk, the row keeps its name and icon and leaves the other columns empty.
 * refresh() drops a delay bit once the entry is gone, and filtering is handed to the parent folder
 * item.
 */
#include "ZQ2DataModules/CFileModelItemTempFile.h"

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemFile.h"
#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "RegServerCom/CRegServer.h"
#include "gui/CGuiHelper.h"
#include "misc/CTextHelpers.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

CFileModelItemTempFile::CFileModelItemTempFile(quint32 spaceID, const CPath &spacePath, CFileModel *model)
    : CFileModelItemBase(spaceID, model, false)
    , m_SpacePath(spacePath)
{
    ZQ_ASSERT(m_SpaceID != 0);
}

int CFileModelItemTempFile::getType() const
{
    return TEMP_FILE_ITEM;
}

// The lowest set bit decides, so 0x1 wins over 0x2 and 0x2 over 0x4. For example, delayBits 6 has
// 0x2 and 0x4 set and gives OV_IN_PROCESS.
int CFileModelItemTempFile::getOverlay(int delayBits)
{
    if (delayBits & 0x1)
        return CAppIcons::OV_LOCKED;
    if (delayBits & 0x2)
        return CAppIcons::OV_IN_PROCESS;
    if (delayBits & 0x4)
        return CAppIcons::OV_DELAYED;
    return CAppIcons::OV_NONE;
}

QString CFileModelItemTempFile::folderText() const
{
    return m_SpacePath.getFolderText();
}

// data() and refresh() both use this key, so the bits that are cleared are the ones that are
// shown. It must be built just as the model's delay entries are, or the lookup misses.
CFileModelFolderKey CFileModelItemTempFile::delayKey() const
{
    return CFileModelFolderKey(m_SpaceID, folderText(), m_SpacePath.getName(), false);
}

// The empty path is tested first, as an entry without a path can't be on disk. The case-sensitive
// check keeps "A.txt" from passing for "a.txt".
bool CFileModelItemTempFile::isPresent(const CFileInfo &info) const
{
    return !info.filePath().isEmpty() && info.exists(Qt::CaseSensitive);
}

// Asks the platform layer at each call instead of using the cached file information. An empty
// path, a failed query or a negative creation time gives a null QDateTime; otherwise the UTC
// milliseconds are converted to local time.
QDateTime CFileModelItemTempFile::birthTime()
{
    CPlatformFileSystem::EntryState state;
    const CPath path = fileSysPath();
    if (path.isEmpty() || !CPlatformFileSystem::entryState(path.toString(), &state) || state.createdMs < 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(qint64(state.createdMs), Qt::UTC).toLocalTime();
}

QVariant CFileModelItemTempFile::data(int column, int role)
{
    const CFileInfo info = sGuiItemCache()->getFileInfo(fileSysPath());
    const CFileModelDelayInfo delay = m_Model->getDelayInfo(delayKey());
    const bool present = isPresent(info);
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 0:
            return getName();
        case 1:
            return present ? CGuiHelper::sizeToString(info.size(), 1) : QString();
        case 2:
            return present ? CGuiHelper::formatDateTime(birthTime()) : QString();
        case 3:
            // With no row there is no stored user, so the name of the local user is shown.
            return present ? sRegServer()->getUserName() : QString();
        case 5:
            return present ? CGuiHelper::permissionsToString(int(info.permissions())) : QString();
        case 6:
            return present ? CGuiHelper::attributesToString(info.attributes()) : QString();
        default:
            return QString();
        }
    case Qt::DecorationRole: {
        if (column != 0)
            return QVariant();
        // An entry that is not on disk can't tell whether it is a folder, so the delay information
        // answers instead.
        const bool folder = present ? info.isDir() : delay.isDir;
        const int overlay = getOverlay(delay.delayType);
        return folder ? sAppIcons()->getFolderIcon(overlay) : sAppIcons()->getFileIcon(getName(), overlay);
    }
    case Qt::ToolTipRole: {
        const QString text = delayText(delay.delayType);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::TextAlignmentRole:
        return alignment(column);
    case CFileModel::ItemTypeRole:
        return TEMP_FILE_ITEM;
    case CFileModel::SpaceIDRole:
        return m_SpaceID;
    case CFileModel::FileIDRole:
        // File ID 0 tells callers that there is no database row to look up.
        return 0u;
    default:
        return QVariant();
    }
}

QString CFileModelItemTempFile::getPath()
{
    return m_SpacePath.getParentString();
}

QString CFileModelItemTempFile::getName()
{
    return m_SpacePath.getName();
}

qint64 CFileModelItemTempFile::getSize()
{
    return sGuiItemCache()->getFileInfo(fileSysPath()).size();
}

QDateTime CFileModelItemTempFile::getDateTime()
{
    return birthTime();
}

// The path is derived from the parent item's path, so it depends on the item's place in the tree.
CPath CFileModelItemTempFile::fileSysPath()
{
    return childOfParentPath(getName());
}

void CFileModelItemTempFile::fetchChildren()
{
}

QList<CFileModelItemBase *> CFileModelItemTempFile::getChildren(quint32 spaceID, const QString &)
{
    ZQ_ASSERT(m_SpaceID == spaceID);
    return {};
}

bool CFileModelItemTempFile::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    // Sizes and dates are compared as values, because their display texts are formatted for
    // reading and need not sort in the same order. Other columns, and other kinds of item, fall
    // back to a natural comparison of the display texts.
    if (column == 1 && (other->getType() & (FILE_ITEM | TEMP_FILE_ITEM)))
        return getSize() < other->getSize();
    if (column == 2 && (other->getType() & (FILE_ITEM | TEMP_FILE_ITEM)))
        return getDateTime() < other->getDateTime();
    return naturalCompare(data(column, Qt::DisplayRole).toString(), other->data(column, Qt::DisplayRole).toString()) < 0;
}

bool CFileModelItemTempFile::isExpandable()
{
    return false;
}

void CFileModelItemTempFile::refresh()
{
    const CFileInfo info = sGuiItemCache()->getFileInfo(fileSysPath());
    if (isPresent(info))
        return;
    // Clears 0x1 alone; if 0x2 or 0x4 is set too, the entry remains delayed and getOverlay moves
    // on to that bit.
    m_Model->clearDelayBits(delayKey(), 0x1);
}

// FT_All accepts the row whatever the text is. Other types are decided by the parent's
// folderFilter, so an item whose parent is not a folder item is rejected.
bool CFileModelItemTempFile::matchesFilter(int filterType, const QString &text)
{
    if (filterType == FT_All)
        return true;
    auto *folder = dynamic_cast<CFileModelItemFolder *>(parent());
    if (!folder)
        return false;
    return folder->folderFilter(m_SpacePath.toFolderText(), filterType, text);
}
