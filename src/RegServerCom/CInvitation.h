#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "transfer/CTransferUrl.h"

// A received invitation into a Space, as its document describes it. Every
// value comes from another user: names are checked before they become paths.
class CInvitation
{
public:
    QString SpaceName;
    QByteArray GlobalSpaceID;
    CTransferUrl SpaceURL;
    QString OriginalName;
    QString SpaceKey;
    QString SpaceRights;
    int VersionCount = -1;
    QByteArray GlobalServerID;
    // 2000 when the element is empty.
    int LogPageSize = 2000;
    // 0 when the element is empty.
    int ServerFlags = 0;
    QDateTime CreationTime;
    QString CreatorUserName;
    QString CreatorRegServer;
};
