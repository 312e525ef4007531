/*
 * Shows the address book as a sorted list with one row per visible address and, below an expanded
 * member, a row for each of its listed Spaces. Rows are held both by the list widget and by
 * m_RowWidgets, keyed by address and Space id with 0 for the member row; addRow and removeRow keep
 * the two in step. Signals of the hub add, refresh or remove rows, after which the list is sorted
 * again. The selection is this class's own: it is stored as a key, drawn by the row widgets and
 * mirrored in the member side window.
 */
#include "ZQ2DataModules/CAddressBookModel.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QSharedPointer>
#include <QThread>

#include "ZQ2DataModules/CAddressBookItemWidget.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CInsertIconProxy.h"
#include "ZQ2DataModules/CSizeHintDelegate.h"
#include "app/GuiGlobal.h"
#include "core/CGlobal.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowMember.h"
#include "threading/logging/CLogStream.h"

namespace {

void assertGuiThread()
{
    ZQ_ASSERT(qApp && qApp->thread() == QThread::currentThread());
}

bool isStatusGone(CSpaceUser::UStatus status)
{
    // The same statuses that CAddressBookItemWidget leaves out when it picks a member's icon. Keep
    // both in step, so that the icon and the listed Spaces rest on the same memberships.
    return status == CSpaceUser::U_INACTIVE || status == CSpaceUser::U_KICKED || status == CSpaceUser::U_NOT_IN_SPACE;
}

} // namespace

CAddressBookModel::CAddressBookModel(QWidget *parent)
    : QListWidget(parent)
{
    assertGuiThread();
    setObjectName(QStringLiteral("CAddressBookModel"));
    CSwitchBoard *hub = CSwitchBoard::instance();
    // These connections use Qt's default type: a signal emitted in another thread is queued to
    // this object's thread, one emitted in the same thread runs its slot at once. The thread
    // assertions in the slots count on that.
    bool connect_result = connect(hub, &CSwitchBoard::doSpaceAdded, this, &CAddressBookModel::onSpaceAdded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doSpaceDeleted, this, &CAddressBookModel::onSpaceDeleted);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doSpaceModified, this, &CAddressBookModel::onSpaceModified);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doUserAdded, this, &CAddressBookModel::onUserAdded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doUserModified, this, &CAddressBookModel::onUserModified);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doProfileChanged, this, &CAddressBookModel::onProfileChanged);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doUserRemoved, this, &CAddressBookModel::onUserRemoved);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doAddressAdded, this, &CAddressBookModel::onAddressAdded);
    ZQ_ASSERT(connect_result);
    connect_result = connect(hub, &CSwitchBoard::doAddressUpdated, this, &CAddressBookModel::onAddressUpdated);
    ZQ_ASSERT(connect_result);
    setItemDelegate(new CSizeHintDelegate(this));
    connect_result = connect(this, &QListWidget::clicked, this, &CAddressBookModel::onRowClicked);
    ZQ_ASSERT(connect_result);
    connect_result = connect(this, &QListWidget::doubleClicked, this, &CAddressBookModel::onRowDoubleClicked);
    ZQ_ASSERT(connect_result);
    setDragEnabled(false);
    // Qt's own selection is switched off because selectRow keeps the selection and the row widgets
    // draw it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setSortingEnabled(true);
    sortItems(Qt::AscendingOrder);
}

CAddressBookModel::~CAddressBookModel()
{
    delete m_MemberWindow;
    m_MemberWindow = nullptr;
    // Has to happen while this object is still a CAddressBookModel, since the rows hold a pointer
    // to it and m_RowWidgets goes away with it.
    deleteAllRows();
    // setItemDelegate() does not give the view ownership of the delegate.
    delete itemDelegate();
}

void CAddressBookModel::deleteAllRows()
{
    // Selection and map are emptied before any row is destroyed, so a lookup in the meantime
    // cannot reach a dying row. Deleting a row also takes it out of the list, as the destructor of
    // a list item removes it from its model.
    m_HasSelection = false;
    const QList<CAddressBookItemWidget *> rows = m_RowWidgets.values();
    m_RowWidgets.clear();
    for (CAddressBookItemWidget *row : rows)
        delete row;
}

void CAddressBookModel::init()
{
    // The window is created once; calling init() again only reloads the rows without a filter.
    if (!m_MemberWindow)
        m_MemberWindow = new CSideWindowMember;
    reload(QString());
}

void CAddressBookModel::setFilterText(const QString &text)
{
    reload(text);
}

CAddressBookItemWidget *CAddressBookModel::rowWidget(int row) const
{
    // item() returns null for a row out of range, and the cast passes null on. Callers can
    // therefore hand in -1, such as selectedRow() returns without a selection, and just test the
    // result.
    return dynamic_cast<CAddressBookItemWidget *>(item(row));
}

int CAddressBookModel::selectedRow() const
{
    if (!m_HasSelection)
        return -1;
    // Turns the stored key into the present row number, which may differ from the one that was
    // clicked once rows have been added, removed or sorted.
    CAddressBookItemWidget *selected = m_RowWidgets.value(m_SelectedKey);
    return selected ? row(selected) : -1;
}

void CAddressBookModel::clearMemberPane(bool fillDevices)
{
    if (m_MemberWindow)
        m_MemberWindow->refresh(0, 0, 0, fillDevices);
}

void CAddressBookModel::refreshMemberPane(const CAddressBookItemWidget *row)
{
    if (m_MemberWindow)
        m_MemberWindow->refresh(row->addressID(), row->spaceID(), row->userID(), true);
}

void CAddressBookModel::sortRows()
{
    sortItems(Qt::AscendingOrder);
}

void CAddressBookModel::reload(const QString &filterText)
{
    assertGuiThread();
    // Rows known to the map go first; clear() then drops whatever other items the list still
    // holds. The selection is lost with them, hence the emptied member pane. Only member rows are
    // built again, so everyone starts collapsed.
    deleteAllRows();
    clear();
    clearMemberPane(true);
    for (const CUserAddress &address : sUserManager()->getVisibleAddressList())
        addRow(0, address.getID(), 0, filterText);
    sortRows();
}

void CAddressBookModel::addRow(quint32 spaceID, quint32 addressID, quint32 userID, const QString &filterText)
{
    assertGuiThread();
    const Key key(addressID, spaceID);
    // Each pair of address and Space has at most one row; adding it again changes nothing.
    if (m_RowWidgets.contains(key))
        return;
    // The filter matches any part of the display name, ignoring case: "an" lets in both Anna and
    // Jan.
    if (!filterText.isEmpty()
        && !sUserManager()->getAddress(addressID).getDisplayName().contains(filterText, Qt::CaseInsensitive))
        return;
    // The row joins the list once it is whole: a sorted list compares it
    // with the other rows as it goes in.
    CAddressBookItemWidget *widget = new CAddressBookItemWidget(addressID, spaceID, userID, this);
    m_RowWidgets.insert(key, widget);
    addItem(widget);
    // The row is its own item widget. This has to follow addItem(), since a widget can be set only
    // for an item that is already in the list.
    setItemWidget(widget, widget);
}

void CAddressBookModel::removeRow(int rowNumber)
{
    assertGuiThread();
    CAddressBookItemWidget *widget = rowWidget(rowNumber);
    if (!widget) {
        // Handles an item that is not a row widget; for a row number out of range takeItem()
        // returns null and the delete does nothing.
        delete takeItem(rowNumber);
        return;
    }
    // Done while the ids can still be read: without a selected row the member pane must not go on
    // showing the removed one.
    if (m_HasSelection && m_SelectedKey == Key(widget->addressID(), widget->spaceID())) {
        m_HasSelection = false;
        clearMemberPane(false);
    }
    // takeItem() passes ownership to the caller. The map entry is removed next because its key is
    // read from the widget, and the widget is deleted last.
    takeItem(rowNumber);
    m_RowWidgets.remove(Key(widget->addressID(), widget->spaceID()));
    delete widget;
}

void CAddressBookModel::selectRow(int rowNumber)
{
    // The old row has to be found and unmarked before m_SelectedKey is overwritten. A row number
    // without a row widget, such as -1, ends with nothing selected and an empty pane.
    const int previous = selectedRow();
    if (CAddressBookItemWidget *old = rowWidget(previous))
        old->setSelected(false);
    m_HasSelection = false;
    CAddressBookItemWidget *widget = rowWidget(rowNumber);
    if (!widget) {
        clearMemberPane(false);
        return;
    }
    widget->setSelected(true);
    // A key survives sorting where a number would not: if row 3 is selected and a new row lands
    // above it, selectedRow() answers 4.
    m_SelectedKey = Key(widget->addressID(), widget->spaceID());
    m_HasSelection = true;
    refreshMemberPane(widget);
}

void CAddressBookModel::onRowClicked(QModelIndex index)
{
    assertGuiThread();
    selectRow(index.row());
}

CSpaceIDAndUserID CAddressBookModel::getSelectedSpaceIDAndUserID() const
{
    const CAddressBookItemWidget *widget = rowWidget(selectedRow());
    // A member row answers Space id 0 and user id 0, the values it was added with; without a
    // selection the default value is returned.
    return widget ? CSpaceIDAndUserID(widget->spaceID(), widget->userID()) : CSpaceIDAndUserID();
}

quint32 CAddressBookModel::getSelectedAddressID() const
{
    const CAddressBookItemWidget *widget = rowWidget(selectedRow());
    return widget ? widget->addressID() : 0;
}

void CAddressBookModel::scrollToAddress(quint32 addressID)
{
    for (int rowNumber = 0; rowNumber < count(); ++rowNumber) {
        CAddressBookItemWidget *itemWidget = rowWidget(rowNumber);
        if (!itemWidget) {
            ZQ_ASSERT(itemWidget);
            return;
        }
        // Space rows of the same address are passed over, as the member row stands for the person.
        // An address without a row leaves the view where it is.
        if (itemWidget->isMemberRow() && itemWidget->addressID() == addressID) {
            scrollToItem(itemWidget, QAbstractItemView::EnsureVisible);
            return;
        }
    }
}

void CAddressBookModel::selectAddress(quint32 addressID)
{
    for (int rowNumber = 0; rowNumber < count(); ++rowNumber) {
        CAddressBookItemWidget *itemWidget = rowWidget(rowNumber);
        if (!itemWidget) {
            ZQ_ASSERT(itemWidget);
            return;
        }
        if (itemWidget->isMemberRow() && itemWidget->addressID() == addressID) {
            // Takes the same path as a mouse click, so marking and member pane follow.
            onRowClicked(model()->index(rowNumber, 0));
            return;
        }
    }
}

void CAddressBookModel::keyPressEvent(QKeyEvent *event)
{
    const int rows = count();
    const int selected = selectedRow();
    // Up and Down wrap around and move this class's selection instead of Qt's current item. With 5
    // rows, Up from row 0 or from no selection goes to row 4; Down from row 4 or from no selection
    // goes to row 0.
    if (event->key() == Qt::Key_Up) {
        if (rows > 0)
            selectRow(selected <= 0 ? rows - 1 : selected - 1);
        return;
    }
    if (event->key() == Qt::Key_Down) {
        if (rows > 0)
            selectRow(selected < 0 || selected >= rows - 1 ? 0 : selected + 1);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void CAddressBookModel::toggleSpaces(int rowNumber)
{
    assertGuiThread();
    CAddressBookItemWidget *member = rowWidget(rowNumber);
    if (!member || !member->isMemberRow())
        return;
    // Selecting the member first also means that a collapse does not remove the selected row.
    selectRow(rowNumber);
    if (member->isExpanded()) {
        member->setExpanded(false);
        bool removed = false;
        for (;;) {
            // Sorting keeps a member's Space rows directly below it, so the row after the member
            // is removed until another member row or the end is met. With the member at row 2 and
            // Spaces at 3 and 4, row 3 is removed twice, as the next one moves up each time.
            const int next = row(member) + 1;
            CAddressBookItemWidget *below = rowWidget(next);
            if (!below || below->isMemberRow())
                break;
            removeRow(next);
            removed = true;
        }
        if (removed)
            sortRows();
        return;
    }
    // Set even if no Space qualifies below, so that onUserAdded knows to add a Space row here
    // later.
    member->setExpanded(true);
    bool added = false;
    for (quint32 spaceID : sSpaceManager()->getSpaceIDs()) {
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (!space)
            continue;
        const CSpaceUser *user = space->getUserByAddressID(member->addressID());
        if (!user || isStatusGone(user->getUserStatus()))
            continue;
        const quint32 userID = user->getID();
        // A Space is listed if the local user has the lowest rights bit in it, or if the member is
        // the local user.
        if ((space->getLocalUserRights() & 0x1) || userID == space->getLocalUser()) {
            addRow(spaceID, member->addressID(), userID, QString());
            added = true;
        }
    }
    if (added)
        sortRows();
}

void CAddressBookModel::toggleSpacesAtCursor()
{
    assertGuiThread();
    // indexAt() expects viewport coordinates. If the cursor is over no row, the row number is -1
    // and toggleSpaces returns at once.
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    toggleSpaces(indexAt(point).row());
}

void CAddressBookModel::onRowDoubleClicked(QModelIndex index)
{
    const CAddressBookItemWidget *widget = rowWidget(index.row());
    // Only a Space row leads anywhere; the file model is pointed at its Space before the Spaces
    // view is brought up.
    if (!widget || widget->isMemberRow())
        return;
    sFileModelController()->showSpaceID(widget->spaceID());
    CMainFormBase *window = sMainFormBase();
    window->clearViewStack();
    window->pushView(CMainFormBase::MV_Spaces);
    window->updateCurrentView();
}

void CAddressBookModel::onSpaceAdded(quint32 spaceID)
{
    // A new Space changes no row by itself: its rows come through onUserAdded or when a member is
    // expanded.
    Q_UNUSED(spaceID)
}

void CAddressBookModel::onSpaceDeleted(quint32 spaceID)
{
    assertGuiThread();
    bool removed = false;
    // Runs backwards because a removal moves the later rows up. Going forwards, with matches at 4
    // and 5, removing 4 would bring the second match to 4 while the loop went on to 5.
    for (int rowNumber = count() - 1; rowNumber >= 0; --rowNumber) {
        const CAddressBookItemWidget *widget = rowWidget(rowNumber);
        if (widget && widget->spaceID() == spaceID) {
            removeRow(rowNumber);
            removed = true;
        }
    }
    if (removed)
        sortRows();
}

void CAddressBookModel::onSpaceModified(quint32 spaceID)
{
    assertGuiThread();
    for (int rowNumber = count() - 1; rowNumber >= 0; --rowNumber) {
        CAddressBookItemWidget *list_item = rowWidget(rowNumber);
        if (!list_item) {
            ZQ_ASSERT(list_item);
            return;
        }
        if (list_item->spaceID() != spaceID)
            continue;
        CSpaceUser::UStatus status;
        // Whether the lookup succeeds decides here, and the status itself is not read: a user no
        // longer found in the Space loses the row.
        if (sUserManager()->getUserStatus(spaceID, list_item->userID(), status))
            list_item->updateContent();
        else
            removeRow(rowNumber);
    }
    // Sorted in any case, since the name of the Space is a sort key and may have changed.
    sortRows();
}

void CAddressBookModel::onUserAdded(quint32 spaceID, quint32 userID)
{
    assertGuiThread();
    quint32 addressID = 0;
    {
        // The handle lives in this inner block only, so it is released before the user manager is
        // asked and before rows are built, which open Spaces themselves to pick an icon.
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space)
            return;
        const CSpaceUser *user = space->getUser(userID);
        if (!user)
            return;
        addressID = user->getAddressID();
    }
    const CUserAddress address = sUserManager()->getAddress(addressID);
    if (address.getID() == 0 || address.isInvisible() || m_RowWidgets.contains(Key(addressID, spaceID)))
        return;
    bool added = false;
    // A Space row needs its member row above it. A member row added here starts collapsed, so a
    // new person gets one row, and the Space row follows when toggleSpaces expands it.
    if (!m_RowWidgets.contains(Key(addressID, 0))) {
        addRow(0, addressID, 0, QString());
        added = true;
    }
    const CAddressBookItemWidget *member = m_RowWidgets.value(Key(addressID, 0));
    if (member && member->isExpanded()) {
        addRow(spaceID, addressID, userID, QString());
        added = true;
    }
    if (added)
        sortRows();
}

void CAddressBookModel::updateAddressRows(quint32 addressID)
{
    bool matched = false;
    for (int rowNumber = 0; rowNumber < count(); ++rowNumber) {
        CAddressBookItemWidget *widget = rowWidget(rowNumber);
        if (!widget || widget->addressID() != addressID)
            continue;
        // Applies to the member row and its Space rows alike; the pane is refreshed only when the
        // selected row is among them.
        widget->updateContent();
        if (rowNumber == selectedRow())
            refreshMemberPane(widget);
        matched = true;
    }
    if (matched)
        sortRows();
}

void CAddressBookModel::onUserModified(quint32 spaceID, quint32 userID)
{
    assertGuiThread();
    quint32 addressID = 0;
    {
        // Only the address id is taken out of the Space, and the handle is released before the
        // rows are updated.
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space)
            return;
        const CSpaceUser *user = space->getUser(userID);
        if (!user)
            return;
        addressID = user->getAddressID();
    }
    updateAddressRows(addressID);
}

void CAddressBookModel::onProfileChanged()
{
    assertGuiThread();
    const ICoreRegServer *login = ICoreRegServer::current();
    if (!login)
        return;
    const CUserAddress self = sUserManager()->findAddressByName(login->getUserName());
    // Id 0 means that the address book has no entry for the local user, so there are no rows to
    // refresh.
    if (self.getID() != 0)
        updateAddressRows(self.getID());
}

void CAddressBookModel::onUserRemoved(quint32 spaceID, quint32 userID)
{
    assertGuiThread();
    bool removed = false;
    // The row is matched by the ids of the signal alone, so it goes even if the user can no longer
    // be looked up. The address cleanup further down does need the user and is skipped without
    // one.
    for (int rowNumber = count() - 1; rowNumber >= 0; --rowNumber) {
        const CAddressBookItemWidget *widget = rowWidget(rowNumber);
        if (widget && widget->spaceID() == spaceID && widget->userID() == userID) {
            removeRow(rowNumber);
            removed = true;
        }
    }
    if (removed)
        sortRows();
    quint32 addressID = 0;
    {
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space)
            return;
        const CSpaceUser *user = space->getUser(userID);
        if (!user)
            return;
        addressID = user->getAddressID();
    }
    const CUserAddress address = sUserManager()->getAddress(addressID);
    // Concerns an address that has an e-mail but no registered name and is not in use any more. It
    // is flagged invisible, not deleted; onAddressUpdated removes the rows of an invisible address
    // when it is called for it.
    if (!address.getRegEmail().isEmpty() && address.getUserRegName().isEmpty()
        && !sUserManager()->isAddressInUse(addressID)) {
        const bool ok = sUserManager()->setAddressFlags(addressID, CUserAddress::A_Invisible);
        ZQ_ASSERT(ok);
    }
}

void CAddressBookModel::onAddressAdded(quint32 addressID)
{
    // The update handler adds a missing member row itself, so both signals share one path.
    onAddressUpdated(addressID);
}

void CAddressBookModel::onAddressUpdated(quint32 addressID)
{
    assertGuiThread();
    const CUserAddress address = sUserManager()->getAddress(addressID);
    bool changed = false;
    // With a member row present, all rows of the address are removed if it is gone or invisible,
    // and refreshed otherwise. Without one, a visible address gets its row and any other is
    // ignored. The loop runs backwards so that removals do not shift rows still to be visited.
    if (m_RowWidgets.contains(Key(addressID, 0))) {
        for (int rowNumber = count() - 1; rowNumber >= 0; --rowNumber) {
            CAddressBookItemWidget *widget = rowWidget(rowNumber);
            if (!widget || widget->addressID() != addressID)
                continue;
            if (address.getID() == 0 || address.isInvisible()) {
                removeRow(rowNumber);
            } else {
                widget->updateContent();
                if (rowNumber == selectedRow())
                    refreshMemberPane(widget);
            }
            changed = true;
        }
    } else if (address.getID() != 0 && !address.isInvisible()) {
        addRow(0, addressID, 0, QString());
        changed = true;
    }
    if (changed)
        sortRows();
}

CInsertIconProxy *CAddressBookModel::getMemberProxy()
{
    if (!m_IconProxy)
        m_IconProxy = new CInsertIconProxy(this);
    // The proxy is made at the first request and kept. It is invalidated on every call, so a
    // caller does not get it with a state worked out for earlier rows.
    m_IconProxy->invalidate();
    return m_IconProxy;
}
