/*
 * Supplies the top of the file tree: one child item per Space, and the header texts that data()
 * returns for the display role. fetchChildren takes the IDs it needs from each Space and builds
 * the items; getChildren then routes a lookup to the child with the wanted Space ID. The root has
 * no name or path of its own, so asking for them asserts or logs an error and returns a
 * placeholder value.
 */
#include "ZQ2DataModules/CFileModelItemRoot.h"

#include <QCoreApplication>

#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "threading/logging/CLogStream.h"

// Space ID 0 marks the item as belonging to no Space.
CFileModelItemRoot::CFileModelItemRoot(CFileModel *model)
    : CFileModelItemBase(0, model, false)
{
}

int CFileModelItemRoot::getType() const
{
    return SPACE_ROOT;
}

QVariant CFileModelItemRoot::data(int column, int role)
{
    if (role == CFileModel::ItemTypeRole)
        return SPACE_ROOT;
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case 0:
        return QCoreApplication::translate("CFileModelItemRoot", "Name");
    case 1:
        return QCoreApplication::translate("CFileModelItemRoot", "Size");
    case 2:
        return QCoreApplication::translate("CFileModelItemRoot", "Date");
    case 3:
        return QCoreApplication::translate("CFileModelItemRoot", "User");
    case 4:
        return QCoreApplication::translate("CFileModelItemRoot", "Version");
    case 5:
        return QCoreApplication::translate("CFileModelItemRoot", "Permissions");
    case 6:
        return QCoreApplication::translate("CFileModelItemRoot", "Attributes");
    default:
        return QVariant();
    }
}

QString CFileModelItemRoot::getPath()
{
    ZQ_ASSERT(false);
    return QStringLiteral("/");
}

QString CFileModelItemRoot::getName()
{
    ZQ_ASSERT(false);
    return QString();
}

qint64 CFileModelItemRoot::getSize()
{
    return 0;
}

QDateTime CFileModelItemRoot::getDateTime()
{
    return QDateTime();
}

CPath CFileModelItemRoot::fileSysPath()
{
    ZQ_CRITICAL << "CFileModelItemRoot::fileSysPath" << "no file sys path";
    return CPath();
}

void CFileModelItemRoot::fetchChildren()
{
    // Items are appended without looking for existing ones, so a second fetch on a filled root
    // would double each Space.
    ZQ_ASSERT(childCount() == 0);
    QList<CFileModelItemBase *> items;
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        const quint32 spaceID = space->getSpaceID();
        const quint32 rootFileID = space->getRootEntryID();
        // The lock is released before the item is built, because the item's constructor may read
        // the root row from the database. Both IDs are copied out first for that reason.
        space->unlock();
        items.append(new CFileModelItemSpace(spaceID, rootFileID, m_Model));
    }
    appendChildren(items);
}

// The folder "/" is the Space's own row, so that child is returned itself. A deeper text such as
// "/a/" is passed on to the child. A Space ID without a child asserts and gives an empty list.
QList<CFileModelItemBase *> CFileModelItemRoot::getChildren(quint32 spaceID, const QString &folderText)
{
    for (CFileModelItemBase *child : qAsConst(m_Children)) {
        if (child->spaceID() != spaceID)
            continue;
        if (folderText == QLatin1String("/"))
            return { child };
        return child->getChildren(spaceID, folderText);
    }
    ZQ_ASSERT(false);
    return {};
}

bool CFileModelItemRoot::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    if (other->getType() != SPACE_ROOT) {
        const bool itm = false;
        ZQ_ASSERT(itm);
        return false;
    }
    return compareColumns(other, column);
}
