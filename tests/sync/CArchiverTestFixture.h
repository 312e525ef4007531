/*
 * Feeds hand-built file system events straight into CArchiver and lets a test check the outcome in
 * the file rows, the stored events, the version count and the package contents. A test class calls
 * setUp before anything else, because the Space and the task handed to the archiver exist only
 * after that, and tearDown at the end. In between, write puts content on disk, created or process
 * archives an event for it, and the reading helpers query the database afresh on each call.
 */
#pragma once

// The archiver tests' fixture: a Space over a test database and folder
// (CSyncTestFixture) with an idle task for the archiver to run under, and
// helpers that make local events, archive them and read the rows and
// outgoing events back.

#include <QDir>
#include <QFileInfo>
#include <QScopedPointer>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "sync/CArchiver.h"

namespace ArchiverTest {

inline const QString EventOut = QStringLiteral("tbl_eventout");
inline const QString EventFsDelayed = QStringLiteral("tbl_eventfsdelayed");

} // namespace ArchiverTest

class CArchiverTestFixture
{
protected:
    // Declared before m_Task so that the task is destroyed first, even where tearDown was not
    // reached.
    CSyncTestFixture m_Fixture;
    QScopedPointer<CIdleSpaceTask> m_Task;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.pathOf(relative); }
    static QPair<QString, QString> split(const QString &relative) { return CSyncTestFixture::splitPath(relative); }

    CEvent fsEvent(CEvent::EventType type, const QString &relative, bool isDirectory = false)
    {
        return m_Fixture.fsEvent(type, relative, isDirectory);
    }

    // The event starts as one for the target; path and name are then overwritten with the source,
    // while the new path and new name keep the target.
    CEvent movedEvent(const QString &from, const QString &to, bool isDirectory = false)
    {
        CEvent event = fsEvent(CEvent::ET_FS_FileMoved, to, isDirectory);
        const QPair<QString, QString> source = split(from);
        const QPair<QString, QString> target = split(to);
        event.setString(CEvent::AK_FS_FilePath, source.first);
        event.setString(CEvent::AK_FS_FileName, source.second);
        event.setString(CEvent::AK_FS_FileNewPath, target.first);
        event.setString(CEvent::AK_FS_FileNewName, target.second);
        return event;
    }

    // Each call builds its own archiver, so only the Space, the task and the database carry over
    // between events. The caller's event is passed on directly, so changes the archiver makes to
    // it stay visible to the test.
    CFSDBOperations::Status process(CEvent &event)
    {
        CArchiver archiver(space(), m_Task.data());
        archiver.process(event);
        return archiver.getStatus();
    }

    // Takes temporaries such as the one from created, and leaves the caller's event unchanged.
    CFSDBOperations::Status process(const CEvent &event)
    {
        CEvent copy = event;
        return process(copy);
    }

    CFSDBOperations::Status created(const QString &relative, bool isDirectory = false)
    {
        return process(fsEvent(CEvent::ET_FS_FileCreated, relative, isDirectory));
    }

    bool write(const QString &relative, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(pathOf(relative)).path());
        return m_Fixture.writeFile(relative, content);
    }

    // The file must be open before its time can be set. ReadWrite does not truncate, so the
    // content survives.
    static bool setModified(const QString &path, const QDateTime &time)
    {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    // The one row of the entry with the filter kind (8: visible outside the
    // trash, 20: visible in the trash).
    CDBFile row(const QString &relative, int filterKind = 8)
    {
        const QPair<QString, QString> place = split(relative);
        const QList<CDBFile> rows = CDBFile::listByPathAndName(m_Fixture.m_SpaceID, place.first, place.second, filterKind);
        // Two matching rows give the same default CDBFile as none, so a duplicate shows up as a
        // missing row.
        return rows.size() == 1 ? rows.first() : CDBFile();
    }

    QList<CEvent> eventsOut() const { return m_Fixture.storedEvents(ArchiverTest::EventOut); }

    // The version's entry copied out of its package: its content and the MD5
    // the copy took; false where the copy failed.
    bool readBack(const CDBVersion &version, QByteArray *content, QByteArray *md5)
    {
        // Every call copies to this same path.
        const QString copy = m_Fixture.m_Folder->path() + QStringLiteral("/read-back");
        if (!m_Fixture.m_Archive->copyOut(m_Fixture.m_SpaceID, version.getResourceID(), version.getGlobalID(),
                                          CPath::fromLocalPath(copy), md5, nullptr, true))
            return false;
        QFile restored(copy);
        if (!restored.open(QIODevice::ReadOnly))
            return false;
        *content = restored.readAll();
        return true;
    }

    static QList<int> typesOf(const QList<CEvent> &events)
    {
        QList<int> types;
        for (const CEvent &event : events)
            types << int(event.getEventType());
        return types;
    }

    static QByteArray groupOf(const CEvent &event) { return event.getByteArray(CEvent::AK_EventGroupGlobalID); }

    int versionCount() const
    {
        return CSyncTestFixture::count(QStringLiteral("tbl_version"), QStringLiteral("SpaceID = %1").arg(m_Fixture.m_SpaceID));
    }

    bool setUp()
    {
        // The order matters: space() may be used only once init has succeeded. On failure m_Task
        // stays null.
        if (!m_Fixture.init() || !space()->setLocalUser(1, 1))
            return false;
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
        return true;
    }

    void tearDown()
    {
        // The task goes first, while the Space it was made for is still set up.
        m_Task.reset();
        m_Fixture.cleanup();
    }
};
