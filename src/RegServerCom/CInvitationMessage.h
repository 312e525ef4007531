#pragma once

#include <QDateTime>
#include <QString>

// A queued invitation into a Space: a member message of the registration
// server, stored encrypted until the invitation sender sends it. Its
// preparation runs CCreateNewSpace::prepareInvitation, its sending
// CCreateNewSpace::sendInvitation. The fields travel as XML elements of the
// same names; the job's storage belongs to the registration-server client.
class CInvitationMessage
{
public:
    // rowID: the job's row in the message table, 0 before it is stored.
    CInvitationMessage(quint32 rowID, quint32 spaceID)
        : m_RowID(rowID)
        , SpaceID(spaceID)
    {
    }

    quint32 getRowID() const { return m_RowID; }

private:
    quint32 m_RowID = 0;

public:
    quint32 SpaceID = 0;
    QString invUserEMail;
    QString invUserName;
    QString invRegServerName;
    quint32 invUserRights = 0;
    QString invMessage;
    // Never logged.
    QString invPassword;
    bool invOwnInvitation = false;
    bool invRegisteredDevices = false;
    bool invFutureDevices = false;
    QDateTime invInviteTime;
    quint32 invHistoryID = 0;
    int invFoundUsers = 0;
    quint32 invCreatedUserID = 0;
    bool invHideLocalSpaceName = false;
};
