/*
 * Serves a flat table of history messages to Qt views while storing nothing but an ordered list of
 * message ids. data() turns a row into its id, fetches that message's current record from the
 * history and formats one column of it. setMessageIDs() swaps the list inside a layout change,
 * moves persistent indexes along with their messages and returns the selection for the caller to
 * apply. The mutex guards the id list; it has to be recursive because setMessageIDs() calls
 * getMessageID() while holding it.
 */
#include "ZQ2DataModules/CHistoryModel.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutexLocker>

#include "ZQ2DataModules/CHistoryModelController.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CUserManager.h"
#include "gui/PeerText.h"

CHistoryModel::CHistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int CHistoryModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a cell, and cells have no children; rows reported here would turn the
    // table into a tree.
    if (parent.isValid())
        return 0;
    QMutexLocker locker(&m_Mutex);
    return m_MessageIDs.size();
}

int CHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QModelIndex CHistoryModel::index(int row, int column, const QModelIndex &parent) const
{
    // hasIndex() checks against rowCount() and columnCount(), so a cell out of range or below a
    // valid parent gets an invalid index.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    return createIndex(row, column);
}

Qt::ItemFlags CHistoryModel::flags(const QModelIndex &index) const
{
    // The root is no row.
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

quint32 CHistoryModel::getMessageID(int row) const
{
    QMutexLocker locker(&m_Mutex);
    return row >= 0 && row < m_MessageIDs.size() ? m_MessageIDs.at(row) : 0;
}

QString CHistoryModel::subjectText(int kind, int status, quint32 spaceID, const QString &subject)
{
    // Relies on the member events having consecutive kind numbers, from joined to invited self.
    if (kind < History::H_E_USER_JOINED || kind > History::H_E_USER_INVITED_SELF)
        return subject;
    const QString name = kind == History::H_E_USER_INVITED_BY_EMAIL
        ? subject
        : sUserManager()->getDisplayNameInSpace(spaceID, subject);
    const char *text;
    switch (kind) {
    case History::H_E_USER_JOINED:
        text = QT_TRANSLATE_NOOP("CHistoryModel", "%1 Joined");
        break;
    case History::H_E_USER_REMOVED:
    case History::H_E_USER_REMOVED_BY_EMAIL:
        text = QT_TRANSLATE_NOOP("CHistoryModel", "%1 Removed");
        break;
    case History::H_E_USER_LEFT:
        text = QT_TRANSLATE_NOOP("CHistoryModel", "%1 Left");
        break;
    // The remaining kinds in the range are worded as invitations by status: for Ann, sending gives
    // "Inviting Ann", a failed event "Ann Invitation Failed", anything else "Ann Invited".
    default:
        if (status == History::H_S_SENDING)
            text = QT_TRANSLATE_NOOP("CHistoryModel", "Inviting %1");
        else if (status == History::H_S_EVENT_FAILED)
            text = QT_TRANSLATE_NOOP("CHistoryModel", "%1 Invitation Failed");
        else
            text = QT_TRANSLATE_NOOP("CHistoryModel", "%1 Invited");
        break;
    }
    // The text is translated before the name goes in, so a translation can place %1 where its
    // grammar needs it.
    return QCoreApplication::translate("CHistoryModel", text).arg(name);
}

QVariant CHistoryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole))
        return QVariant();
    const quint32 id = getMessageID(index.row());
    if (id == 0)
        return QVariant();
    const CHistoryMessageInfo info = sHistory()->getHistoryMessage(id);
    // A record without a history id counts as no message, and its row is painted blank.
    if (info.getHistoryID() == 0)
        return QVariant();
    if (role == Qt::DecorationRole)
        return index.column() == 0 ? QVariant(CHistoryModelController::getIcon(info)) : QVariant();
    // Subjects (file, folder and member names), Space names and user names
    // come from peers.
    switch (index.column()) {
    case 1:
        return PeerText::displayForm(subjectText(info.getKind(), info.getStatus(), info.getSpaceID(), info.getSubject()));
    case 2:
        return PeerText::displayForm(info.getSpaceName());
    case 3:
        return info.getStartTime().toLocalTime();
    case 4:
        return PeerText::displayForm(sUserManager()->getDisplayNameInSpace(info.getSpaceID(), info.getUserName()));
    case 5:
        return info.getLastActiveTime().toLocalTime();
    default:
        return QVariant();
    }
}

QVariant CHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignLeft);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 1:
        return tr("Subject");
    case 2:
        return tr("Space", "SPACEFOLDER");
    case 3:
        return tr("Event created");
    case 4:
        return tr("User");
    case 5:
        return tr("Event changed");
    default:
        return QString();
    }
}

// The selected rows must refer to the old list, as they are turned into ids here. With ids 7, 8, 9
// and row 2 selected, a new list of 9, 7 returns row 0 selected, and a persistent index on row 1
// (id 8) becomes invalid.
QItemSelection CHistoryModel::setMessageIDs(const QModelIndexList &selectedRows, const QList<quint32> &messageIDs)
{
    emit layoutAboutToBeChanged();
    QList<int> keptRows;
    {
        QMutexLocker locker(&m_Mutex);
        QHash<quint32, int> newRows;
        newRows.reserve(messageIDs.size());
        for (int row = 0; row < messageIDs.size(); ++row)
            newRows.insert(messageIDs.at(row), row);
        for (const QModelIndex &selected : selectedRows) {
            const auto found = newRows.constFind(getMessageID(selected.row()));
            if (found != newRows.constEnd())
                keptRows.append(*found);
        }
        // The view's current index and every other persistent index follow
        // their message to its new row.
        const QModelIndexList persistent = persistentIndexList();
        QModelIndexList moved;
        moved.reserve(persistent.size());
        for (const QModelIndex &old : persistent) {
            const auto found = newRows.constFind(getMessageID(old.row()));
            moved.append(found != newRows.constEnd() ? createIndex(*found, old.column()) : QModelIndex());
        }
        // Replaced only after both loops, which read the old ids through getMessageID().
        m_MessageIDs = messageIDs;
        changePersistentIndexList(persistent, moved);
    }
    // The lock is released by now, so views that react to the signal read the model without it
    // being held.
    emit layoutChanged();
    // Made only now: a selection holds persistent indexes of the new rows.
    QItemSelection selection;
    for (int row : qAsConst(keptRows))
        selection.select(index(row, 0), index(row, ColumnCount - 1));
    return selection;
}
