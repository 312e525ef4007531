#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "../core/CMemberTestSupport.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CRightMap.h"
#include "core/CTaskManager.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "kernel/CSpacePathLockManager.h"
#include "sync/CGenerateEvent.h"

// Records what the generator hands to the GUI event managers, by Space, and
// answers as a Space's manager would: with autoResult 0 or 1 every event
// handed over is reported started and finished with that result through
// the signal hub and the group's locks are released, as the manager does;
// with -1 nothing is reported.
class CRecordingHandOver : public CGenerateEvent::IHandOver
{
public:
    bool addEvents(CSpace &space, const CGuiEventEntryList &entries) override
    {
        m_Added.append(qMakePair(space.getSpaceID(), entries));
        if (m_Accept && m_AutoResult >= 0)
            for (const CGuiEventEntry &entry : entries) {
                const QByteArray group = entry.event.header.getEventGroupGlobalID();
                emit CSwitchBoard::instance()->doGuiEventProcessingStarted(group, entry.guiEventID(), QString());
                emit CSwitchBoard::instance()->doGuiEventProcessingFinished(group, entry.guiEventID(),
                                                                            m_AutoResult == 1);
                // As the manager does once a group is processed.
                sSpacePathLockManager()->unlockPaths(group);
            }
        return m_Accept;
    }
    void abortEvents(CSpace &space, const CGuiEventEntryList &entries) override
    {
        m_Aborted.append(qMakePair(space.getSpaceID(), entries));
    }

    // Every event handed over, in order.
    CGuiEventEntryList addedEntries() const
    {
        CGuiEventEntryList all;
        for (const auto &added : m_Added)
            all += added.second;
        return all;
    }
    QList<int> addedTypes() const
    {
        QList<int> types;
        for (const CGuiEventEntry &entry : addedEntries())
            types.append(entry.event.getEventType());
        return types;
    }

    QList<QPair<quint32, CGuiEventEntryList>> m_Added;
    QList<QPair<quint32, CGuiEventEntryList>> m_Aborted;
    bool m_Accept = true;
    int m_AutoResult = -1;
};

// The world of the GUI operation tests: a fixture database with the local
// member alice, active Spaces whose folders exist on disk, their root rows,
// and the recording hand-over installed.
class CGuiOperationFixture
{
public:
    static constexpr quint32 Dir = CDBFileFlag::Directory | CDBFileFlag::Visible;
    static constexpr quint32 File = CDBFileFlag::Visible;
    static constexpr quint32 Trashed = CDBFileFlag::Trashed;

    CMemberFixture m_World;
    CRecordingHandOver m_HandOver;
    QScopedPointer<QTemporaryDir> m_Folder;
    quint32 m_SpaceID = 0;
    quint32 m_RootID = 0;
    int m_Counter = 0;

    bool setUp(quint32 rights = CRightMap::eAllRights)
    {
        // No task runs here: a task the actions wake (sending a message, a
        // download) would otherwise reach into the next test's database.
        sTaskManager()->stop();
        if (!m_World.setUp())
            return false;
        m_Folder.reset(new QTemporaryDir);
        m_HandOver = CRecordingHandOver();
        CGenerateEvent::setHandOver(&m_HandOver);
        m_SpaceID = addSpace(QStringLiteral("Team"), rights, &m_RootID);
        sGuiItemCache()->clear();
        return m_SpaceID != 0 && m_RootID != 0;
    }

    void tearDown()
    {
        sTaskManager()->stop();
        CGenerateEvent::setHandOver(nullptr);
        sGuiItemCache()->clear();
        m_World.tearDown();
        m_Folder.reset();
    }

    QString spaceRoot(const QString &name) const { return m_Folder->filePath(name); }

    // An active Space with its folder and root row; its id.
    quint32 addSpace(const QString &name, quint32 rights, quint32 *rootID = nullptr, int phase = CSpace::P_ACTIVE)
    {
        const quint32 id = m_World.insertSpace(phase, rights);
        QDir().mkpath(spaceRoot(name));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceRoot = '%1', OriginalName = '%2' WHERE ID = %3")
                         .arg(spaceRoot(name), name)
                         .arg(id));
        const quint32 root = row(QString(), QStringLiteral("/"), Dir, 0, id).getID();
        // Loaded with its root row, as the file tree reads it.
        CMemberFixture::loadSpaces();
        if (rootID)
            *rootID = root;
        return id;
    }

    CDBFile row(const QString &path, const QString &name, quint32 flags, quint32 versionInFolder = 0,
                quint32 spaceID = 0)
    {
        CDBFile file;
        file.setSpaceID(spaceID ? spaceID : m_SpaceID);
        file.setPath(path);
        file.setName(name);
        file.setFlags(flags);
        file.setGlobalID(QByteArray("FILE") + QByteArray::number(++m_Counter));
        file.setCreateTime(1000.0);
        file.setCreatorID(1);
        file.setCurrentVersionIDInFS(versionInFolder);
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(1);
            file.setTrashTime(3000.0);
        }
        return file.insert() ? file : CDBFile();
    }

    // A version of the file, made its current one; in the folder too when
    // inFolder (and then the file exists on disk under its Space's root).
    quint32 addVersion(const CDBFile &file, bool inFolder, quint32 flags = 0)
    {
        CDBVersion version;
        version.setSpaceID(file.getSpaceID());
        version.setFileID(file.getID());
        version.setFlags(flags);
        version.setSize(10);
        version.setGlobalID(QByteArray("VERSION") + QByteArray::number(++m_Counter));
        version.setResourceID(QByteArray("RES").leftJustified(30, '0') + QByteArray::number(m_Counter));
        version.setFingerprint(QByteArray(16, 'f'));
        version.setCreateTime(2000.0);
        version.setCreatorID(1);
        if (!version.insert())
            return 0;
        CDBAPI api;
        api.setFileCurrentVersionID(file.getID(), version.getID());
        if (inFolder)
            api.setFileCurrentVersionIDInFS(file.getID(), version.getID());
        sGuiItemCache()->clear();
        return version.getID();
    }

    // Writes the file of a row below the Space folder; its path.
    QString writeFile(const QString &spaceName, const QString &path, const QString &name)
    {
        const QString folder = spaceRoot(spaceName) + path;
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly);
        file.write("content");
        return QDir::cleanPath(file.fileName());
    }

    static bool isLocked(quint32 spaceID, const QByteArray &group)
    {
        return sSpacePathLockManager()
            ->lockOf(CGenerateEvent::LockKey(spaceID, CPath(), false))
            .second.contains(group);
    }

    // The reports of a Space's GUI event manager, as the hub passes them on.
    static void reportStarted(const QByteArray &group, quint32 id, const QString &text = QString())
    {
        emit CSwitchBoard::instance()->doGuiEventProcessingStarted(group, id, text);
    }
    static void reportFinished(const QByteArray &group, quint32 id, bool result)
    {
        emit CSwitchBoard::instance()->doGuiEventProcessingFinished(group, id, result);
    }
};
