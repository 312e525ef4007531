#pragma once

#include <QObject>

// The member details pane. Filling its widgets comes with the pane's own
// work; so far it keeps the member it was last asked to show.
class CSideWindowMember : public QObject
{
    Q_OBJECT

public:
    CSideWindowMember() = default;

    // Ids 0 clear the pane.
    void refresh(quint32 addressID, quint32 spaceID, quint32 userID, bool fillDevices);

    quint32 addressID() const { return m_AddressID; }
    quint32 spaceID() const { return m_SpaceID; }
    quint32 userID() const { return m_UserID; }
    int refreshCount() const { return m_RefreshCount; }

private:
    quint32 m_AddressID = 0;
    quint32 m_SpaceID = 0;
    quint32 m_UserID = 0;
    int m_RefreshCount = 0;
};
