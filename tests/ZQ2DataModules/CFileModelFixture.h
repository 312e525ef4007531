#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "../core/CFakeCoreServices.h"
#include "../core/CSpaceTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"

// What the file tree tests share: a fixture database with one active Space
// "Team" (root folder on disk, root row "/"), the core's fake services, a
// Space manager, and rows stored the way the engine stores them.
class CFileModelFixture
{
public:
    static constexpr quint32 Dir = 0x1 | 0x4;
    static constexpr quint32 File = 0x4;

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    QTemporaryDir m_Root;
    quint32 m_SpaceID = 0;
    quint32 m_RootFileID = 0;

    // Builds the database, the Space and its root row; false on failure.
    bool setUp(quint32 phase = 5)
    {
        if (!m_Database.create())
            return false;
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        CTestSpaceRow row;
        row.root = spaceRoot();
        row.phase = phase;
        QDir().mkpath(row.root);
        m_SpaceID = insertTestSpace(m_Services->m_UserName, row);
        m_RootFileID = insertFile(QString(), QStringLiteral("/"), Dir);
        // A GUI-wide object of an earlier test may have made a registry of
        // its own between the tests: the fixture's must be the one in use.
        if (hasSpaceManager())
            delete sSpaceManager();
        m_Manager = new CSpaceManager;
        m_Manager->init();
        sGuiItemCache()->clear();
        return m_SpaceID != 0 && m_RootFileID != 0;
    }

    void tearDown()
    {
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    QString spaceRoot() const { return m_Root.path() + QStringLiteral("/Team"); }

    // A trashed row (flag 0x2) was trashed by device 1 at time 3000.
    quint32 insertFile(const QString &path, const QString &name, quint32 flags)
    {
        CDBAPI api;
        quint32 id = 0;
        static int counter = 0;
        const bool trashed = flags & 0x2;
        api.insertFile(m_SpaceID, 1, trashed ? 1 : 0, 0, path, name, "FILE" + QByteArray::number(++counter), 0, flags,
                       0, 0x644, &id, 1000, trashed ? 3000 : 0);
        return id;
    }

    // A version of the file, made its current one (also in the folder).
    quint32 insertVersion(quint32 fileID, qint64 size, quint32 number)
    {
        CDBAPI api;
        quint32 id = 0;
        static int counter = 0;
        const QByteArray global = "VERSION" + QByteArray::number(++counter);
        api.insertVersion(m_SpaceID, fileID, 0, 0, 1, size, number, 0, "fp", global, "RES" + global, &id, 2000, 0);
        api.setFileCurrentVersionID(fileID, id);
        api.setFileCurrentVersionIDInFS(fileID, id);
        return id;
    }
};
