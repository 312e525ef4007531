/*
 * Gives the folder-operation tests a Space whose database rows and disk entries agree, plus a way
 * to run the purge and unpurge operations without their task. folderRow() and fileRow() make the
 * rows, with the entry on disk when asked, and newVersion() adds versions, optionally with their
 * content in the archive. COperations then takes an event and runs the matching operation. One
 * manual clock serves the whole process: setUpProcess() installs it before the tests, setUp() and
 * tearDown() frame each test, and tearDownProcess() takes it away at the end.
 */
#pragma once

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include "CSyncTestFixture.h"
#include "CTestEnvironment.h"
#include "core/CNotificationCenter.h"
#include "fs/CFileInfo.h"
#include "misc/CGlobalIDGenerator.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"
#include "core/CTaskManager.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "misc/CManualClock.h"
#include <QSignalSpy>
#include <sys/wait.h>
#include "fs/CFSInfo.h"
#include "sync/CFileRecord.h"
#include "sync/FileAttributes.h"
#include "system/platform/CPlatformFileSystem.h"

namespace {

const QString PurgeTable = QStringLiteral("tbl_eventpurge_unpurge");
const QString DownloadTable = QStringLiteral("tbl_transferload");
const quint32 Visible = CDBFileFlag::Visible;
const quint32 Folder = CDBFileFlag::Visible | CDBFileFlag::Directory;

// Operations whose current event a test sets, as the purge/unpurge task does.
// It stands for a task that applies a local purge: a rescan error names
// the task and the event. The continue test of the task is not under test.
class COperations : public CFSDBOperations
{
public:
    COperations(CSpace *space, std::nullptr_t)
        : CFSDBOperations(space, nullptr)
        , m_OwnTask(space ? space->getSpaceID() : 0)
    {
        // Set here and not through the base constructor, which runs before m_OwnTask exists and is
        // therefore given nullptr.
        m_Task = &m_OwnTask;
        // Stands in until run() sets a real event, so that operations called directly also have an
        // event to name.
        m_Event = CEvent(CEvent::ET_PurgeDirectory);
        m_Event.header.setCreator(space ? space->getSpaceID() : 0);
        m_Event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
        m_Event.setString(CEvent::AK_FileName, QStringLiteral("any"));
    }
    bool canContinue() override { return true; }
    bool run(const CEvent &event)
    {
        m_Event = event;
        switch (event.getEventType()) {
        case CEvent::ET_PurgeFile:
            return processPurgeFile();
        case CEvent::ET_PurgeDirectory:
            return processPurgeDirectory();
        case CEvent::ET_UnPurgeFileVersion:
            return processUnPurgeFileVersion();
        // Every type not listed above ends up here, so a test must pass only the four purge and
        // unpurge types.
        default:
            return processUnPurgeDirectory();
        }
    }

private:
    CIdleSpaceTask m_OwnTask;
};

QByteArray md5(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Md5);
}

} // namespace

// What the folder-operation tests share: the sync fixture with a manual
// clock, and rows and files made to match each other.
class CFolderOperationsFixture
{
protected:
    CSyncTestFixture m_Fixture;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    quint32 spaceID() const { return m_Fixture.m_SpaceID; }
    // Takes a path without a leading slash, since it adds the separator itself.
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + QLatin1Char('/') + relative; }
    CPath fullPath(const QString &relative) const { return CPath::fromLocalPath(pathOf(relative)); }
    bool onDisk(const QString &relative) const { return QFileInfo::exists(pathOf(relative)); }
    QByteArray contentOf(const QString &relative) const
    {
        QFile file(pathOf(relative));
        // The marker keeps a missing file apart from an empty one, which gives an empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // A CDBFile is a copy of its row, so changes an operation makes in the database show only
    // after reading it again.
    CDBFile reread(const CDBFile &row) { return CDBFile::getByID(row.getID()); }

    CDBFile folderRow(const QString &path, const QString &name, bool present, quint32 extra = 0)
    {
        CDBFile dir = m_Fixture.makeFile(path, name, Folder | extra, false);
        if (present) {
            // The path starts and ends with a slash: "/a/" and "b" give the relative path "a/b".
            QDir().mkpath(pathOf(path.mid(1) + name));
            // A folder has no versions, so quint32(-1) in place of a version ID records it as
            // present on disk.
            dir.setCurrentVersionIDInFS(quint32(-1));
        }
        dir.insert();
        return dir;
    }

    // A file row with one version whose rows describe the content exactly
    // (times as the disk keeps them); on disk and recorded as present when
    // asked.
    QPair<CDBFile, CDBVersion> fileRow(const QString &path, const QString &name, const QByteArray &content,
                                       bool present, quint32 extraFlags = 0)
    {
        const QString relative = path.mid(1) + name;
        CDBFile file = m_Fixture.makeFile(path, name, Visible | extraFlags, false);
        QDateTime created = QDateTime::fromMSecsSinceEpoch(1000);
        // 2000000000000 ms lies in the year 2033, so the disk cannot show this time by chance;
        // setModified() has to put it there.
        QDateTime modified = QDateTime::fromMSecsSinceEpoch(2000000000000);
        if (present) {
            QDir().mkpath(QFileInfo(pathOf(relative)).absolutePath());
            m_Fixture.writeFile(relative, content);
            setModified(relative, modified);
            // The creation time cannot be chosen like the modification time, so the row takes over
            // what the disk reports.
            created = QFileInfo(pathOf(relative)).birthTime();
        }
        file.setCreateTime(created);
        file.insert();
        // The version refers to the file by ID, so the file row has to be inserted first.
        CDBVersion version = newVersion(file, content, modified);
        if (present) {
            CDBAPI().setFileVersionInFS(file.getID(), version.getID(), 0);
            file.setCurrentVersionIDInFS(version.getID());
        }
        CDBAPI().setFileCurrentVersionID(file.getID(), version.getID());
        // The calls above write to the database, so the row is read again to return it with both
        // version IDs.
        return { reread(file), version };
    }

    CDBVersion newVersion(const CDBFile &file, const QByteArray &content, const QDateTime &modified,
                          bool archived = false)
    {
        CDBVersion version;
        version.setSpaceID(spaceID());
        version.setFileID(file.getID());
        version.setSize(content.size());
        version.setGlobalID(CGlobalIDGenerator::instance()->createGlobalID());
        ++m_Fixture.m_Counter;
        version.setFingerprint(md5(content));
        version.setCreateTime(modified);
        version.setCreatorID(1);
        // The counter makes the resource ID differ from version to version, even for equal
        // content.
        version.setResourceID(CSyncTestFixture::resource("RES") + QByteArray::number(m_Fixture.m_Counter));
        if (archived) {
            const QString source = m_Fixture.m_Folder->path() + QStringLiteral("/source");
            QFile out(source);
            out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            out.write(content);
            // Closing writes the buffered content out before copyIn() reads the file by its path.
            out.close();
            QByteArray resourceID;
            QByteArray digest;
            // If the copy fails, a default version is returned and no row is inserted. Otherwise
            // the archive's resource ID replaces the made-up one.
            if (!sArchiveManager()->copyIn(spaceID(), CPath::fromLocalPath(source), version.getGlobalID(),
                                           &resourceID, &digest))
                return CDBVersion();
            version.setResourceID(resourceID);
        }
        version.insert();
        return version;
    }

    bool setModified(const QString &relative, const QDateTime &time) const
    {
        // ReadWrite leaves the content alone, while WriteOnly by itself would truncate the file.
        // Qt sets file times only on an open file.
        QFile file(pathOf(relative));
        return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
    }

    int notificationsAbout(const QString &text)
    {
        // The clock moves past the batch limit and the quiet period together, so that
        // notifications held back by either are out before counting.
        m_Clock.advance(CNotificationCenter::BatchLimitMs + CNotificationCenter::QuietPeriodMs);
        int count = 0;
        for (const CNotification &n : sNotificationCenter()->getNotifications()) {
            if (n.getText().contains(text)) {
                ++count;
                // Counted notifications are removed, so the next call with the same text counts
                // only new ones.
                sNotificationCenter()->removeNotification(n);
            }
        }
        return count;
    }

    CManualClock m_Clock;
    void setUpProcess() { CClock::install(&m_Clock); }
    bool setUp() { return m_Fixture.init(); }
    void tearDown()
    {
        // This setting belongs to the process and not to the fixture, so it is reset to keep it
        // from reaching the next test.
        CPlatformFileSystem::setTestCaseInsensitiveFolder(QString());
        m_Fixture.cleanup();
    }
    void tearDownProcess()
    {
        // Tasks are stopped before the clock is taken away, because the clock is a member here and
        // must not be read by a task after that.
        sTaskManager()->stop();
        CClock::install(nullptr);
    }
};
