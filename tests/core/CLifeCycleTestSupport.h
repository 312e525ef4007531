#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

#include "CMemberTestSupport.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/CSpaceAccessData.h"
#include "core/ISpaceServerDeletion.h"

// The registration-server double of the Space life cycle: records the
// member messages and answers as told.
class CLifeCycleRegServer : public CFakeRegServer
{
public:
    bool addInvitationJob(const QSharedPointer<CInvitationMessage> &job) override
    {
        m_Jobs.append(job);
        return m_StoreJobs;
    }
    bool prepareInvitation(CInvitationMessage &) override { return m_PrepareResult; }
    bool sendInvitation(CInvitationMessage &, int &status, bool &memberRecorded) override
    {
        status = m_InvitationStatus;
        memberRecorded = m_MemberRecorded;
        return m_InvitationStatus == 0;
    }
    bool sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, const QString &, bool force) override
    {
        memberStatus = 0;
        m_Messages << QStringLiteral("kick %1 %2 %3").arg(spaceID).arg(userID).arg(force);
        return true;
    }
    bool sendSpaceDeleted(const QString &userRegName, const QString &regServerName, quint32) override
    {
        m_Messages << QStringLiteral("deleted %1@%2").arg(userRegName, regServerName);
        return !m_FailDeletedFor.contains(userRegName);
    }

    QList<QSharedPointer<CInvitationMessage>> m_Jobs;
    bool m_StoreJobs = true;
    bool m_PrepareResult = true;
    int m_InvitationStatus = 0;
    bool m_MemberRecorded = true;
    QStringList m_Messages;
    QStringList m_FailDeletedFor;
};

class CRecordingSpaceDeletion : public ISpaceServerDeletion
{
public:
    bool deleteSpace(const CTransferUrl &url) override
    {
        m_Deleted << url.getHost();
        return m_Result;
    }
    QStringList m_Deleted;
    bool m_Result = true;
};

// The member world with the doubles above installed and the Spaces and
// backup folders on the disk file system of the build tree (not /tmp).
class CLifeCycleFixture : public CMemberFixture
{
public:
    CLifeCycleRegServer m_Recorder;
    CRecordingSpaceDeletion m_Deletion;
    QScopedPointer<QTemporaryDir> m_Folder;

    bool setUpLifeCycle()
    {
        m_Folder.reset(new QTemporaryDir(QDir::currentPath() + QStringLiteral("/lifecycle-XXXXXX")));
        if (!m_Folder->isValid() || !setUp())
            return false;
        ICoreRegServer::install(&m_Recorder);
        // Ids start again in every database: drop the Space removed last.
        sSpaceManager()->forgetSpace(0);
        ISpaceServerDeletion::install(&m_Deletion);
        QDir().mkpath(path(QStringLiteral("spaces")));
        sSettings()->setSetting(SettingID::SpacesPath, path(QStringLiteral("spaces")));
        sSettings()->setSetting(SettingID::BackupPath, path(QStringLiteral("backup")));
        sSettings()->setSetting(SettingID::PerformBackup, 0);
        return true;
    }

    void tearDownLifeCycle()
    {
        ISpaceServerDeletion::install(nullptr);
        tearDown();
        m_Folder.reset();
    }

    QString path(const QString &relative) const { return m_Folder->filePath(relative); }
    CPath cpath(const QString &relative) const { return CPath::fromLocalPath(path(relative)); }

    static bool touch(const QString &file)
    {
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
    }

    static CSpaceAccessData accessData(const QByteArray &globalID, const CPath &parent, const QString &folder)
    {
        CSpaceAccessData data;
        data.m_SpaceURL = CTransferUrl(QStringLiteral("zq2s://bob:secret@host.example.org/space/7"));
        data.m_GlobalSpaceID = globalID;
        data.m_FolderName = folder;
        data.m_ParentFolder = parent;
        data.m_OriginalName = folder;
        data.m_SpaceKey = QStringLiteral("a2V5a2V5");
        data.m_GlobalServerID = QByteArray("SERVER-1");
        data.m_SpaceRights = 0x7FF;
        data.m_CreationTime = QDateTime::fromMSecsSinceEpoch(1500000000000, Qt::UTC);
        data.m_CreatorUserName = QStringLiteral("bob");
        data.m_CreatorRegServer = QStringLiteral("KorvalinkMaster");
        return data;
    }

    static int spaceRows(const QByteArray &globalID)
    {
        return CDBTestDatabase::count(QStringLiteral("tbl_space"),
                                      QStringLiteral("GlobalID = X'%1'").arg(QString::fromLatin1(globalID.toHex())));
    }
};
