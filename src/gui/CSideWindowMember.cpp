#include "gui/CSideWindowMember.h"

void CSideWindowMember::refresh(quint32 addressID, quint32 spaceID, quint32 userID, bool fillDevices)
{
    Q_UNUSED(fillDevices)
    m_AddressID = addressID;
    m_SpaceID = spaceID;
    m_UserID = userID;
    ++m_RefreshCount;
}
