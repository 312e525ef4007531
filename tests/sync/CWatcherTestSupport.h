#pragma once

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../core/CSpaceTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "system/platform/CPlatformError.h"

// A Space registry of its own with Spaces whose folders lie on the disk
// file system of the build tree (inotify behaves there as users meet it;
// /tmp may be a tmpfs). Spaces are started and watchable unless told
// otherwise; no task runs.
class CWatcherFixture
{
public:
    CDBTestDatabase m_Database;
    // Outlives the registry, whose Spaces point at it.
    CRecordingScheduler m_Scheduler;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<CSpaceManager> m_Manager;
    QScopedPointer<QTemporaryDir> m_Folder;

    bool setUp()
    {
        CSwitchBoard::instance();
        m_Folder.reset(new QTemporaryDir(QDir::currentPath() + QStringLiteral("/watch-XXXXXX")));
        if (!m_Folder->isValid() || !m_Database.create())
            return false;
        m_Services.reset(new CFakeCoreServices);
        m_Manager.reset(new CSpaceManager);
        return true;
    }

    void tearDown()
    {
        m_Manager.reset();
        m_Services.reset();
        m_Folder.reset();
        CPlatformError::clearInjected();
    }

    QString path(const QString &relative) const { return m_Folder->filePath(relative); }

    // A started Space whose root is the folder name below the fixture's
    // folder (made unless told otherwise).
    QSharedPointer<CSpace> addSpace(const QString &name, bool makeRoot = true)
    {
        if (makeRoot && !QDir().mkpath(path(name)))
            return {};
        CTestSpaceRow row;
        row.root = path(name);
        const quint32 id = insertTestSpace(m_Services->m_UserName, row);
        // Loaded into the registry by the first lookup.
        QSharedPointer<CSpace> space = m_Manager->getSpace(id, 0, __FILE__, __LINE__);
        if (space) {
            // The tests read the change buffer themselves: no scanner task
            // of the Space may take it first.
            space->setTaskScheduler(&m_Scheduler);
            space->setStarted(true);
        }
        return space;
    }

    static bool write(const QString &file, const QByteArray &content = "x")
    {
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    }

    static CPathList spacePaths(const QStringList &texts)
    {
        CPathList paths;
        for (const QString &text : texts)
            paths.append(CPath::fromLocalPath(text));
        return paths;
    }
};
