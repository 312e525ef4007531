#pragma once

#include <QDateTime>
#include <QString>

#include "RegServerCom/CRegServerMessage.h"

// A queued invitation into a Space. Its preparation runs
// CCreateNewSpace::prepareInvitation, its sending
// CCreateNewSpace::sendInvitation. The fields are stored as XML elements of
// the same names, encrypted with the rest of the job.
class CInvitationMessage : public CRegServerMessage
{
public:
    // rowID: the job's row in the message table, 0 before it is stored.
    CInvitationMessage(quint32 rowID, quint32 spaceID);

    bool prepare() override;
    bool send() override;
    void dropped() override;
    QString getReceiver() const override;
    void write(CEncryptedXMLWriter &writer) override;
    void readFields(CEncryptedXMLReader &reader) override;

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

private:
    QSharedPointer<CInvitationMessage> shared();
};
