#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "misc/CPath.h"
#include "transfer/CTransferUrl.h"

class QDomNode;

// What another device or a later restore needs to reach and set up a Space:
// filled from the Space's access elements (the group CSpace writes with
// writeSpaceAccessData) for a Space being joined, restored or imported.
class CSpaceAccessData
{
public:
    CSpaceAccessData() = default;
    CSpaceAccessData(const CSpaceAccessData &other) = default;
    CSpaceAccessData &operator=(const CSpaceAccessData &other) = default;
    virtual ~CSpaceAccessData() = default;

    // The defaults, then every known child element of node in document
    // order; unknown children are ignored, a repeated one overwrites.
    void readFromElement(const QDomNode &node);

    quint32 m_SpaceID = 0;
    CTransferUrl m_SpaceURL;
    QByteArray m_GlobalSpaceID;
    QString m_FolderName;
    CPath m_ParentFolder;
    QString m_OriginalName;
    QString m_SpaceKey;
    int m_VersionCount = -1;
    QByteArray m_GlobalServerID;
    int m_LogPageSize = 2000;
    int m_SpaceRights = 0;
    QDateTime m_CreationTime;
    QString m_CreatorUserName;
    QString m_CreatorUserDisplayName;
    QString m_CreatorRegServer;
    int m_JoinMode = 1;
    int m_Mode = 0;
    int m_SpaceServerFlags = 0;
    QString m_OwnerRegUserName;
};
