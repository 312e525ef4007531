/*
 * Keeps the activity table in step with the history. Changes of filter, search text, sort order
 * and messages all lead to refresh(), either directly or through one shared timer; it fetches the
 * ids, sorts them, passes them to the model and restores the selection. While another main view is
 * on top refresh() just stops the timer, and viewChanged() catches up when the activity view comes
 * back. The inspector works from a snapshot of the selected ids that updateInspector() takes. The
 * static functions at the end turn a message's kind, status and origin into an icon number.
 */
#include "ZQ2DataModules/CHistoryModelController.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMutexLocker>
#include <QTableView>
#include <algorithm>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CHistoryMessage.h"
#include "core/CSwitchBoard.h"
#include "core/HistoryStates.h"
#include "db/CDBFile.h"
#include "gui/CColoredFilterWidgetsManager.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowHistoryInspector.h"
#include "misc/CPath.h"
#include "threading/logging/CLogStream.h"

namespace {

// Visible directories, trashed (the kind of a deleted folder's message) or not.
const int VisibleTrashedDirectories = 18;
const int VisibleDirectories = 6;
// Between the old and the new path of a moved or renamed folder.
const QString PathSeparator = QStringLiteral(" \u2794 ");

// The sort key of one message, read once per sort so that a message that
// changes meanwhile cannot make the order inconsistent.
struct SortKey
{
    quint32 id;
    CHistoryMessageInfo info;
};

// A strict less-than, as std::stable_sort requires. Column 0 shows just an icon and is ordered by
// kind number; the time columns compare milliseconds. Column 5 falls under the default, which also
// makes it the order for an unexpected column.
bool lessByColumn(int column, const CHistoryMessageInfo &a, const CHistoryMessageInfo &b)
{
    switch (column) {
    case 0:
        return a.getKind() < b.getKind();
    case 1:
        return a.getSubject() < b.getSubject();
    case 2:
        return a.getSpaceName() < b.getSpaceName();
    case 3:
        return a.getStartTimeMs() < b.getStartTimeMs();
    case 4:
        return a.getUserName() < b.getUserName();
    default:
        return a.getLastActiveTimeMs() < b.getLastActiveTimeMs();
    }
}

int currentMainViewID()
{
    return sMainFormBase()->currentViewID();
}

} // namespace

CHistoryModelController::CHistoryModelController()
    : m_Inspector(new CSideWindowHistoryInspector)
{
    // Signals can arrive from here on, possibly before setTableView(); m_View is null then, and
    // refresh() fills the model without a selection.
    CSwitchBoard *hub = CSwitchBoard::instance();
    bool connect_result = connect(hub, &CSwitchBoard::doProgressChanged, this, &CHistoryModelController::onProgressChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doHistoryMessageChanged, this,
                             &CHistoryModelController::onHistoryMessageChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doHistoryMessageAdded, this,
                             &CHistoryModelController::onHistoryMessageAdded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doHistoryMessageDeleted, this,
                             &CHistoryModelController::onHistoryMessageDeleted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doHistoryRecordChanged, this,
                             &CHistoryModelController::onHistoryRecordChanged);
    ZQ_ASSERT(connect_result);
    // QTimer repeats unless told otherwise. It acts as a single shot here because refresh(), which
    // the timeout leads to, stops it first.
    connect_result = connect(&m_UpdateTimer, &QTimer::timeout, this, &CHistoryModelController::onTimeToUpdate);
    ZQ_ASSERT(connect_result);
}

CHistoryModelController::~CHistoryModelController()
{
    // Created in the constructor without a parent, so it is deleted by hand.
    delete m_Inspector;
}

void CHistoryModelController::setTableView(QTableView *view)
{
    ZQ_ASSERT(view);
    if (!view)
        return;
    view->setModel(&m_Model);
    m_View = view;
    // The model does not override sort(), so the header merely reports the column and direction;
    // the ordering itself happens in onSortOrderChanged().
    view->setSortingEnabled(true);
    // The indicator is set before its signal is connected and the handler is then called once by
    // hand. That gives one certain first fill, even if the header already showed this column and
    // would send no signal.
    view->horizontalHeader()->setSortIndicator(m_SortColumn, m_SortOrder);
    onSortOrderChanged(m_SortColumn, m_SortOrder);
    const bool connect_result = connect(view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
                                        &CHistoryModelController::onSortOrderChanged);
    ZQ_ASSERT(connect_result);
}

void CHistoryModelController::viewChanged()
{
    const int viewID = currentMainViewID();
    // Repeated calls for the same view do nothing. Leaving the activity view just records the new
    // id, so that coming back counts as a change and refreshes.
    if (viewID == m_LastViewID)
        return;
    m_LastViewID = viewID;
    if (viewID == MessagesViewID)
        refresh();
}

void CHistoryModelController::setFilter(int filter)
{
    QMutexLocker locker(&m_Mutex);
    sMainFormBase()->filterWidgetsManager(MessagesViewID).setFilterActive(1, filter != DefaultFilter);
    // Has to be stored before refresh(), which reads m_Filter for its query. The refresh runs at
    // once, without the delay that typed search text gets.
    m_Filter = filter;
    refresh();
}

void CHistoryModelController::setSearchText(const QString &text)
{
    QMutexLocker locker(&m_Mutex);
    m_SearchText = text;
    // Each new text restarts the countdown, so the search waits for a pause in typing: texts at 0
    // and 300 ms give one refresh at about 800 ms.
    startUpdateTimer(SearchDelayMs, true);
}

QList<quint32> CHistoryModelController::getSelectedMessageIDs() const
{
    QList<quint32> ids;
    if (!m_View || !m_View->selectionModel())
        return ids;
    // selectedRows() reports rows that are selected across all columns, which is why the model
    // selects whole rows when it restores a selection.
    const QModelIndexList rows = m_View->selectionModel()->selectedRows(0);
    for (const QModelIndex &row : rows) {
        ids.append(m_Model.getMessageID(row.row()));
        // Tested after the append, so the fortieth id is still taken and the rest of a larger
        // selection is left out.
        if (ids.size() == MaxSelectedIDs)
            break;
    }
    return ids;
}

void CHistoryModelController::updateInspector()
{
    // Kept as a snapshot: getSelectedSpaceIDs() and onHistoryMessageChanged() use these ids, not
    // the live selection, so this has to be called when the selection changes.
    m_InspectedIDs = getSelectedMessageIDs();
    m_Inspector->showMessages(m_InspectedIDs, true);
}

QSet<quint32> CHistoryModelController::getSelectedSpaceIDs()
{
    QMutexLocker locker(&m_Mutex);
    QSet<quint32> spaceIDs;
    for (quint32 id : qAsConst(m_InspectedIDs)) {
        const CHistoryMessageInfo data = sHistory()->getHistoryMessage(id);
        // A message without a Space ends the walk; the result then covers just the messages before
        // it.
        if (data.getSpaceID() == 0) {
            zqPrintAssert("data.spaceID != 0", __FILE__, __LINE__);
            break;
        }
        spaceIDs.insert(data.getSpaceID());
    }
    return spaceIDs;
}

// File events carry their file id, while folder events have to be looked up by path in the
// database. A true result does not promise a file: when no folder matches, fileID keeps the
// caller's value, so callers set it to 0 first and test it afterwards.
bool CHistoryModelController::findMessageFile(quint32 messageID, quint32 &spaceID, quint32 &fileID)
{
    CHistoryMessage message(sHistory(), messageID);
    const CHistoryMessageInfo info = message.getInfo();
    switch (info.getKind()) {
    case History::H_E_CREATE_FILE:
    case History::H_E_NEW_VERSION:
    case History::H_E_RENAME_FILE:
    case History::H_E_MOVE_FILE:
    case History::H_E_TRASH_FILE:
    case History::H_E_RESTORE_FILE:
    case History::H_E_SET_CURRENT_FILE_VERSION:
    case History::H_E_SET_FILE_DATA:
        spaceID = message.getSpaceID();
        fileID = message.getHistFileID();
        return true;
    case History::H_E_RENAME_DIRECTORY:
    case History::H_E_MOVE_DIRECTORY:
    case History::H_E_TRASH_DIRECTORY:
    case History::H_E_RESTORE_DIRECTORY:
    case History::H_E_CREATE_DIRECTORY:
        break;
    default:
        return false;
    }
    spaceID = message.getSpaceID();
    QString path = message.getSubject();
    if (info.getKind() == History::H_E_RENAME_DIRECTORY || info.getKind() == History::H_E_MOVE_DIRECTORY) {
        // A subject of "Old", the separator and "New" splits into two parts, and "New" is looked
        // up because the folder goes by that path after the change. A name that itself contains
        // the separator gives three parts and is refused, as old and new can no longer be told
        // apart.
        const QStringList splittedSubject = path.split(PathSeparator, Qt::KeepEmptyParts);
        if (splittedSubject.size() != 2) {
            ZQ_ASSERT(splittedSubject.size() == 2);
            return false;
        }
        path = splittedSubject.at(1);
    }
    if (spaceID == 0)
        return false;
    const CPath folder(path);
    bool ok = false;
    // A trashed folder is searched for with its own visibility value; the other folder events use
    // the plain one.
    const QList<CDBFile> rows = CDBFile::listByPathAndName(
        spaceID, folder.getFolderText(), folder.getNameOrRoot(),
        info.getKind() == History::H_E_TRASH_DIRECTORY ? VisibleTrashedDirectories : VisibleDirectories, &ok);
    // Separates a failed query from one that found nothing: a failure returns false, an empty
    // result returns true without setting fileID.
    if (!ok) {
        ZQ_ASSERT(ok);
        return false;
    }
    if (!rows.isEmpty())
        fileID = rows.first().getID();
    return true;
}

void CHistoryModelController::showMessageFile()
{
    const QList<quint32> selected = getSelectedMessageIDs();
    if (selected.isEmpty())
        return;
    quint32 spaceID = 0;
    quint32 fileID = 0;
    // Both ids are tested as well as the result, since a folder that was not found still returns
    // true with fileID at 0.
    if (!findMessageFile(selected.first(), spaceID, fileID) || spaceID == 0 || fileID == 0)
        return;
    sFileModelController()->showHistoryMessageFile(fileID, 20);
    CMainFormBase *window = sMainFormBase();
    // Emptied first, so that view 0 does not end up on top of the views that were open before.
    window->clearViewStack();
    window->pushView(0);
    window->updateCurrentView();
}

void CHistoryModelController::refresh()
{
    // Comes before the view check, so a timer that fires while another view is on top does not
    // keep firing. The update dropped this way is made up for by viewChanged().
    m_UpdateTimer.stop();
    if (currentMainViewID() != MessagesViewID)
        return;
    const QList<quint32> ids = sHistory()->getFilteredMessageIDs(m_Filter, m_SearchText, m_SortColumn, m_SortOrder);
    m_MessageIDs = ids;
    sortMessageIDs();
    ++m_RefreshCount;
    // m_View is a QPointer and turns null when the view is destroyed; the list is then updated
    // without a selection.
    QItemSelectionModel *selectionModel = m_View ? m_View->selectionModel() : nullptr;
    const QItemSelection selection
        = m_Model.setMessageIDs(selectionModel ? selectionModel->selectedRows(0) : QModelIndexList(), m_MessageIDs);
    // The selection refers to the new rows, so it can be applied only after setMessageIDs().
    // ClearAndSelect makes it replace whatever the view carried through the layout change.
    if (selectionModel)
        selectionModel->select(selection, QItemSelectionModel::ClearAndSelect);
}

void CHistoryModelController::sortMessageIDs()
{
    QList<SortKey> keys;
    keys.reserve(m_MessageIDs.size());
    for (quint32 id : qAsConst(m_MessageIDs))
        keys.append({ id, sHistory()->getHistoryMessage(id) });
    const int column = m_SortColumn;
    const bool ascending = m_SortOrder == Qt::AscendingOrder;
    std::stable_sort(keys.begin(), keys.end(), [column, ascending](const SortKey &a, const SortKey &b) {
        // Descending order swaps the operands instead of negating the result, because a negated
        // less-than is true for equal items and breaks the ordering rule of the sort. With times
        // 10 and 20 it asks whether 20 < 10, gets false, and 20 goes first. Equal messages keep
        // the order they arrived in, in both directions.
        return ascending ? lessByColumn(column, a.info, b.info) : lessByColumn(column, b.info, a.info);
    });
    m_MessageIDs.clear();
    for (const SortKey &key : qAsConst(keys))
        m_MessageIDs.append(key.id);
}

// Without restart a running countdown is left alone, so a steady stream of changes cannot put the
// refresh off: changes at 0, 400 and 900 ms share the one at 1000 ms. With restart the countdown
// begins again on each call.
void CHistoryModelController::startUpdateTimer(int delayMs, bool restart)
{
    if (m_UpdateTimer.isActive()) {
        if (!restart)
            return;
        m_UpdateTimer.stop();
    }
    m_UpdateTimer.start(delayMs);
}

void CHistoryModelController::onProgressChanged()
{
    m_Inspector->updateProgress();
}

void CHistoryModelController::onHistoryMessageChanged(quint32 message_id)
{
    QMutexLocker locker(&m_Mutex);
    // An inspected message is shown anew at once, whatever view is on top; just the table waits
    // for the timer.
    if (m_InspectedIDs.contains(message_id))
        m_Inspector->showMessages(m_InspectedIDs, false);
    startUpdateTimer(ChangeDelayMs, false);
}

void CHistoryModelController::onHistoryMessageAdded(quint32 message_id)
{
    Q_UNUSED(message_id)
    QMutexLocker locker(&m_Mutex);
    // The new id is not inserted by itself: the next refresh runs the filter, search and sort over
    // the whole history again and so decides whether and where it appears.
    startUpdateTimer(ChangeDelayMs, false);
}

void CHistoryModelController::onHistoryMessageDeleted(quint32 message_id)
{
    Q_UNUSED(message_id)
    QMutexLocker locker(&m_Mutex);
    startUpdateTimer(ChangeDelayMs, false);
}

void CHistoryModelController::onHistoryRecordChanged(quint32 history_id)
{
    Q_UNUSED(history_id)
}

void CHistoryModelController::onSortOrderChanged(int logicalIndex, Qt::SortOrder order)
{
    QMutexLocker locker(&m_Mutex);
    // Keeps m_SortColumn within the model's columns; anything else, such as the -1 of a header
    // without an indicator, leaves the present order in place.
    if (logicalIndex < 0 || logicalIndex >= CHistoryModel::ColumnCount)
        return;
    m_SortColumn = logicalIndex;
    m_SortOrder = order;
    // Orders the ids already held, even when refresh() returns early because another view is on
    // top.
    sortMessageIDs();
    refresh();
}

void CHistoryModelController::onTimeToUpdate()
{
    QMutexLocker locker(&m_Mutex);
    refresh();
}

// ---- Icons ------------------------------------------------------------------

int CHistoryModelController::getStatusClass(int status)
{
    return History::transferDirection(status);
}

int CHistoryModelController::getIconNumber(const CHistoryMessageInfo &info)
{
    const int status = info.getStatus();
    const int kind = info.getKind();
    const int statusClass = getStatusClass(status);
    const bool received = info.getOrigin() == History::H_LOG;
    // File contents are the one case with separate images for running and failed transfers. These
    // statuses are tested first because the helpers below tell apart direction and completion,
    // nothing finer.
    if (kind == History::H_E_CREATE_FILE || kind == History::H_E_NEW_VERSION) {
        if (status == History::H_S_DOWNLOAD_IN_PROGRESS)
            return 290;
        if (status == History::H_S_UPLOAD_IN_PROGRESS)
            return 292;
        if (status == History::H_S_UPLOAD_ERROR || status == History::H_S_UPLOAD_FAILED)
            return 307;
        if (status == History::H_S_RECEIVED_ERROR || status == History::H_S_RECEIVED_FAILED)
            return 308;
    }
    // The range takes in all the member events, so a failed removal gets the same image as a
    // failed invitation.
    if (kind >= History::H_E_USER_JOINED && kind <= History::H_E_USER_INVITED_SELF
        && status == History::H_S_EVENT_FAILED)
        return 309;
    // Member events: one image while under way, one when done, whatever the direction.
    auto member = [statusClass](int incomplete, int done) { return statusClass != 0 ? incomplete : done; };
    // Other events: incoming, outgoing, received done, sent done.
    auto directed = [statusClass, received](int in, int out, int receivedDone, int sentDone) {
        // For a new version, class 2 gives 289 and class 1 gives 291. With class 0 the transfer is
        // over and the origin decides: 285 for a message from the log, 286 for any other.
        if (statusClass == 2)
            return in;
        if (statusClass == 1)
            return out;
        return received ? receivedDone : sentDone;
    };
    switch (kind) {
    case History::H_E_CREATE_FILE:
    case History::H_E_NEW_VERSION:
        return directed(289, 291, 285, 286);
    case History::H_E_USER_JOINED:
        // Finished member images lie in the icon provider's users block, which starts at 276;
        // unfinished ones lie in its history block, which starts at 285.
        return member(295, 280);
    case History::H_E_USER_REMOVED:
    case History::H_E_USER_REMOVED_BY_EMAIL:
        return member(288, 277);
    case History::H_E_USER_LEFT:
        return member(296, 281);
    case History::H_E_USER_INVITED:
        return member(294, 279);
    case History::H_E_USER_INVITED_BY_EMAIL:
        return member(293, 278);
    case History::H_E_USER_INVITED_SELF:
        return member(298, 283);
    case History::H_E_RENAME_DIRECTORY:
        // The icon table lists these four as received done, incoming, sent done, outgoing (338 to
        // 341), so the numbers look shuffled in the order the helper takes.
        return directed(339, 341, 338, 340);
    case History::H_E_MOVE_DIRECTORY:
        return directed(331, 333, 330, 332);
    case History::H_E_TRASH_DIRECTORY:
    case History::H_E_TRASH_FILE:
        // The trash images have a progress image after each incomplete one (317 and 320, unused
        // here), so their numbers are not four in a row.
        return directed(316, 319, 318, 321);
    case History::H_E_RESTORE_DIRECTORY:
    case History::H_E_RESTORE_FILE:
        return directed(347, 349, 346, 348);
    case History::H_E_RENAME_FILE:
        return directed(343, 345, 342, 344);
    case History::H_E_MOVE_FILE:
        return directed(335, 337, 334, 336);
    case History::H_E_DELETE_FILE_VERSION:
    case History::H_E_DELETE_DIRECTORY:
        return directed(323, 325, 322, 324);
    case History::H_E_SET_CURRENT_FILE_VERSION:
        return directed(327, 329, 326, 328);
    case History::H_E_CREATE_DIRECTORY:
        return directed(351, 353, 350, 352);
    case History::H_E_SET_FILE_DATA:
        return directed(355, 357, 354, 356);
    default:
        return 286;
    }
}

// The ranges follow blocks registered in the icon provider and leave out unused numbers such as
// 284. getIconNumber() gives numbers from the last two ranges; a new image outside them would come
// out as a null icon until the ranges are extended.
bool CHistoryModelController::isHistoryIconNumber(int number)
{
    return (number >= 100 && number <= 152) || (number >= 236 && number <= 250) || (number >= 276 && number <= 283)
        || (number >= 285 && number <= 357);
}

QPixmap CHistoryModelController::getPixmap(const CHistoryMessageInfo &info)
{
    const int number = getIconNumber(info);
    return isHistoryIconNumber(number) ? sAppIcons()->getPixmap(number) : QPixmap();
}

QIcon CHistoryModelController::getIcon(const CHistoryMessageInfo &info)
{
    const int number = getIconNumber(info);
    return isHistoryIconNumber(number) ? sAppIcons()->getIcon(number) : QIcon();
}
