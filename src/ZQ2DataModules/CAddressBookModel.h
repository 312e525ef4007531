#pragma once

#include <QListWidget>
#include <QMap>
#include <QPair>

#include "ZQ2DataModules/CSpaceIDAndUserID.h"

class CAddressBookItemWidget;
class CInsertIconProxy;
class CSideWindowMember;

// The members view: one row per visible address (the local user first, then
// the others by name), each openable into one row per Space where the person
// is a member. The selected row is kept by its key (address id, Space id)
// and found again after every sort, insertion and removal, so the member
// pane and the member actions never move to another person. Follows the
// signal hub's member, address and Space signals. GUI thread only.
class CAddressBookModel : public QListWidget
{
    Q_OBJECT

public:
    typedef QPair<quint32, quint32> Key; // address id, Space id (0: member row)

    explicit CAddressBookModel(QWidget *parent = nullptr);
    ~CAddressBookModel() override;

    void init();
    void setFilterText(const QString &text);
    void reload(const QString &filterText);
    CInsertIconProxy *getMemberProxy();
    CSpaceIDAndUserID getSelectedSpaceIDAndUserID() const;
    quint32 getSelectedAddressID() const;
    void scrollToAddress(quint32 addressID);
    void selectAddress(quint32 addressID);
    void toggleSpaces(int row);
    void toggleSpacesAtCursor();
    void addRow(quint32 spaceID, quint32 addressID, quint32 userID, const QString &filterText);
    void removeRow(int row);

    // The row widget of a row; null without one.
    CAddressBookItemWidget *rowWidget(int row) const;
    // -1 when no row is selected.
    int selectedRow() const;
    CSideWindowMember *memberWindow() const { return m_MemberWindow; }

public slots:
    void onRowClicked(QModelIndex index);
    void onRowDoubleClicked(QModelIndex index);
    void onSpaceAdded(quint32 spaceID);
    void onSpaceDeleted(quint32 spaceID);
    void onSpaceModified(quint32 spaceID);
    void onUserAdded(quint32 spaceID, quint32 userID);
    void onUserModified(quint32 spaceID, quint32 userID);
    void onProfileChanged();
    void onUserRemoved(quint32 spaceID, quint32 userID);
    void onAddressAdded(quint32 addressID);
    void onAddressUpdated(quint32 addressID);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void selectRow(int row);
    void clearMemberPane(bool fillDevices);
    void refreshMemberPane(const CAddressBookItemWidget *row);
    void sortRows();
    void updateAddressRows(quint32 addressID);
    void deleteAllRows();

    CSideWindowMember *m_MemberWindow = nullptr;
    CInsertIconProxy *m_IconProxy = nullptr;
    QMap<Key, CAddressBookItemWidget *> m_RowWidgets;
    // The selected row's key; valid while m_HasSelection.
    Key m_SelectedKey;
    bool m_HasSelection = false;
};
