#include "gui/CUserContextMenuHandler.h"

#include <QAction>

CUserContextMenuHandler::CUserContextMenuHandler(QObject *parent)
    : QObject(parent)
{
}

void CUserContextMenuHandler::onChangeRights(QAction *action)
{
    if (!action)
        return;
    emit doChangeRights(m_SelectedMember.m_SpaceID, m_SelectedMember.m_UserID,
                        action->property("RIGHT_FLAG").toUInt());
}
