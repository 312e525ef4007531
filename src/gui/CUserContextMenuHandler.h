#pragma once

#include <QObject>

#include "ZQ2DataModules/CSpaceIDAndUserID.h"

class QAction;

// Receives the commands of the member context menu of the member lists. So
// far it knows no selection: the member lists tell it theirs with
// setSelectedMember until their own work comes.
class CUserContextMenuHandler : public QObject
{
    Q_OBJECT

public:
    explicit CUserContextMenuHandler(QObject *parent = nullptr);

    // The selected member's Space and user ids, either possibly 0.
    CSpaceIDAndUserID getSelectedMember() const { return m_SelectedMember; }
    void setSelectedMember(const CSpaceIDAndUserID &member) { m_SelectedMember = member; }
    bool canHideUser() const { return m_CanHideUser; }
    void setCanHideUser(bool canHide) { m_CanHideUser = canHide; }

public slots:
    void onChangeRights(QAction *action);

signals:
    void doChangeRights(quint32 spaceID, quint32 userID, uint rights);

private:
    CSpaceIDAndUserID m_SelectedMember;
    bool m_CanHideUser = false;
};
