/*
 * Shows the Trash row of a Space. It passes the trashed flag and the Space's root row to the
 * folder base class, which supplies the children, and overrides what must differ from a normal
 * folder: fixed texts and icon, no size or date, and a place on disk borrowed from the parent. It
 * stays visible under any filter.
 */
#include "ZQ2DataModules/CFileModelItemTrash.h"

#include <QCoreApplication>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {
constexpr int TrashIconNumber = 96;
}

CFileModelItemTrash::CFileModelItemTrash(CFileModel *model, const CDBFile &rootRow)
    : CFileModelItemFolder(true, model, rootRow)
{
}

int CFileModelItemTrash::getType() const
{
    return TRASH_ITEM;
}

QVariant CFileModelItemTrash::data(int column, int role)
{
    switch (role) {
    case Qt::DisplayRole:
        return column == 0 ? QCoreApplication::translate("CFileModelItemTrash", "Trash") : QString();
    case Qt::DecorationRole:
        // Both branches have to be a QVariant, hence the explicit wrapping of the icon.
        return column == 0 ? QVariant(sAppIcons()->getIcon(TrashIconNumber)) : QVariant();
    case Qt::TextAlignmentRole:
        return alignment(column);
    case CFileModel::ItemTypeRole:
        return TRASH_ITEM;
    case CFileModel::SpaceIDRole:
        return m_SpaceID;
    case CFileModel::FileIDRole:
        // This is the ID of the Space's root row, the same one the Space's own item is bound to.
        // Callers need ItemTypeRole to tell the two rows apart.
        return m_FileID;
    default:
        return QVariant();
    }
}

QString CFileModelItemTrash::getPath()
{
    return QString();
}

QString CFileModelItemTrash::getName()
{
    return QStringLiteral("/");
}

qint64 CFileModelItemTrash::getSize()
{
    return 0;
}

QDateTime CFileModelItemTrash::getDateTime()
{
    return QDateTime();
}

CPath CFileModelItemTrash::fileSysPath()
{
    // The path comes from the Space item above, so it can't be asked for before the item has been
    // added to a parent.
    if (!parent()) {
        ZQ_ASSERT(parent());
        return CPath();
    }
    return parent()->fileSysPath();
}

bool CFileModelItemTrash::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    if (other->getType() != TRASH_ITEM) {
        const bool itm = false;
        ZQ_ASSERT(itm);
        return false;
    }
    return compareColumns(other, column);
}

bool CFileModelItemTrash::matchesFilter(int, const QString &)
{
    return true;
}
