#pragma once

// The scanner tests' fixture: a Space over a test database and a
// temporary folder, a store that records what a scan stores, and helpers
// that write, rename and record entries as the archiver would.

#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../core/CSpaceTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "../fs/CFsTestFiles.h"
#include "CFSEventText.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CHash.h"
#include "db/CDBAPI.h"
#include "db/CDBFileFlag.h"
#include "db/CDBTransactionGuard.h"
#include "events/CEvent.h"
#include "fs/CFSInfo.h"
#include "fs/CFileInfo.h"
#include "sync/CScanner.h"
#include "sync/FileAttributes.h"
#include "sync/IFSEventStore.h"
#include "system/platform/CPlatformDirWalker.h"
#include "system/platform/CPlatformEntryIdentity.h"
#include "system/platform/CPlatformFileSystem.h"

#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

// Keeps what a scan stores, one list per stored group; a group can be made to fail.
class CRecordingStore : public IFSEventStore
{
public:
    bool removeAllFSEvents() override
    {
        ++m_Removals;
        m_Groups.clear();
        return true;
    }
    bool insertFSEvents(QList<CEvent> &events) override
    {
        if (m_FailAtGroup == m_Groups.size() + m_Failed) {
            ++m_Failed;
            return false;
        }
        m_Groups.append(events);
        return true;
    }
    QList<CEvent> all() const
    {
        QList<CEvent> events;
        for (const QList<CEvent> &group : m_Groups)
            events += group;
        return events;
    }
    // "type path name [-> newPath newName]" per event, in stored order.
    // Groups in stored order; the order inside a group is not defined, so sorted.
    QStringList texts() const
    {
        QStringList result;
        for (const QList<CEvent> &group : m_Groups)
            result += groupTexts(group);
        return result;
    }
    static QStringList groupTexts(const QList<CEvent> &group)
    {
        QStringList result;
        for (const CEvent &event : group)
            result << fsEventText(event);
        result.sort();
        return result;
    }

    QList<QList<CEvent>> m_Groups;
    int m_Removals = 0;
    int m_FailAtGroup = -1;
    int m_Failed = 0;
};

namespace ScannerTest {
inline const int Created = CEvent::ET_FS_FileCreated;
inline const int Modified = CEvent::ET_FS_FileModified;
inline const int Moved = CEvent::ET_FS_FileMoved;
inline const int Deleted = CEvent::ET_FS_FileDeleted;
} // namespace ScannerTest

class CScannerFixture
{
protected:

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CRecordingScheduler m_Scheduler;
    QScopedPointer<QTemporaryDir> m_Dir;
    QSharedPointer<CSpace> m_Space;
    CRecordingStore m_Store;
    qint64 m_NextFSID = 100;

    QString root() const { return m_Dir->path(); }
    QString diskPath(const QString &relative) const { return root() + relative; }

    QSharedPointer<CSpace> makeSpace(const QString &spaceRoot)
    {
        CTestSpaceRow row;
        row.originalName = QStringLiteral("Scanned");
        row.url = "https://host/space";
        row.globalID = "GLOBAL000000000000000000000001";
        row.root = spaceRoot;
        const quint32 id = insertTestSpace(m_Services->m_UserName, row);
        QSharedPointer<CSpace> space = id ? loadTestSpace(id) : QSharedPointer<CSpace>();
        if (!space)
            return {};
        space->setStarted(true);
        space->setTaskScheduler(&m_Scheduler);
        return space;
    }

    // Rows describing the entry on disk as the archiver would store them.
    // The rows the archiver writes: the birth time with its fraction of a
    // millisecond, or (wholeMilliseconds) in whole ones, as rows written
    // before they kept the fraction.
    bool recordEntry(const QString &relative, double createShift = 0, bool wholeMilliseconds = false)
    {
        const CFileInfo info(CPath(diskPath(relative)));
        const int slash = relative.lastIndexOf('/');
        const QString path = relative.left(slash + 1);
        const QString name = relative.mid(slash + 1);
        CPlatformFileSystem::EntryState state;
        if (!CPlatformFileSystem::entryState(diskPath(relative), &state))
            return false;
        // Without birth times the archiver keeps the modification time in their place.
        double created = state.createdMs >= 0 ? state.createdMs : double(info.lastModified().toMSecsSinceEpoch());
        if (wholeMilliseconds)
            created = std::floor(created);
        created += createShift;
        const quint32 attributes = storedAttributesFromDisk(info.attributes());
        CDBAPI api;
        quint32 fileID = 0;
        if (info.isDir()) {
            return api.insertFile(m_Space->getSpaceID(), 1, 0, quint32(-1), path, name, QByteArray(), m_NextFSID++,
                                  CDBFileFlag::Directory | CDBFileFlag::Visible, attributes, 0755, &fileID, created, 0);
        }
        QByteArray md5;
        quint32 versionID = 0;
        return CHash::hashFile(CPath(diskPath(relative)), md5)
            && api.insertFile(m_Space->getSpaceID(), 1, 0, 0, path, name, QByteArray(), m_NextFSID++,
                              CDBFileFlag::Visible, attributes, 0644, &fileID, created, 0)
            && api.insertVersion(m_Space->getSpaceID(), fileID, 0, 0, 1, info.size(), 1, 0, md5, QByteArray(),
                                 QByteArray(), &versionID, double(info.lastModified().toMSecsSinceEpoch()), 0)
            && api.setFileCurrentVersionIDInFS(fileID, versionID);
    }

    bool recordAll(bool wholeMilliseconds = false)
    {
        CDBTransactionGuard transaction;
        return transaction.begin() && recordAllEntries(wholeMilliseconds) && transaction.commit();
    }

    bool recordAllEntries(bool wholeMilliseconds = false)
    {
        QDirIterator it(root(), QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (!recordEntry(it.next().mid(root().size()), 0, wholeMilliseconds))
                return false;
        }
        return true;
    }

    bool write(const QString &relative, const QByteArray &content = "data")
    {
        return FsTest::writeFile(diskPath(relative), content);
    }
    bool rename(const QString &from, const QString &to)
    {
        return QFile::rename(diskPath(from), diskPath(to)) || QDir().rename(diskPath(from), diskPath(to));
    }

    // Birth times come from the kernel's coarse clock where it hands out no
    // finer one: files made within one of its steps (a few milliseconds)
    // share their birth time to the nanosecond, and a file created just
    // after a removed one would pair with it as a move. The archiver records
    // a file seconds after its birth, so only tests meet this; they wait for
    // the next step.
    bool passFileTimeStep(const QString &relative)
    {
        CPlatformFileSystem::EntryState created;
        if (!CPlatformFileSystem::entryState(diskPath(relative), &created))
            return false;
        if (created.createdMs < 0) // no birth times: nothing pairs by them
            return true;
        const QString probe = m_Dir->path() + QStringLiteral(".probe");
        QFile::remove(probe);
        for (int i = 0; i < 100000; ++i) {
            CPlatformFileSystem::EntryState now;
            if (!FsTest::writeFile(probe, "p") || !CPlatformFileSystem::entryState(probe, &now))
                return false;
            QFile::remove(probe);
            if (now.createdMs != created.createdMs)
                return true;
        }
        return false;
    }

    bool fullScan(CScanner &scanner, bool *changes = nullptr) { return scanner.process(changes); }

    void addFullScanRows(bool hide)
    {
        const auto newRow = [hide](const char *name) -> QTestData & {
            return QTest::newRow(qPrintable(QString::fromLatin1(name) + (hide ? " (no birth times)" : ""))) << hide;
        };
        newRow("rename") << QStringList { "/a.txt" } << "rename /a.txt /b.txt"
                                << QStringList { QStringLiteral("%1 /a.txt -> /b.txt").arg(ScannerTest::Moved) };
        newRow("case only") << QStringList { "/a.txt" } << "rename /a.txt /A.txt"
                                   << QStringList { QStringLiteral("%1 /a.txt -> /A.txt").arg(ScannerTest::Moved) };
        newRow("other folder") << QStringList { "/x/a.txt", "/y/keep" } << "rename /x/a.txt /y/a.txt"
                                      << QStringList { QStringLiteral("%1 /x/a.txt -> /y/a.txt").arg(ScannerTest::Moved) };
        // Its files move with it: the folder's move is their move.
        newRow("folder renamed")
            << QStringList { "/old/a.txt", "/old/b.txt" } << "rename /old /new"
            << QStringList { QStringLiteral("%1 /old -> /new").arg(ScannerTest::Moved) };
        newRow("created and deleted")
            << QStringList { "/gone.txt" } << "create /d/new.txt; delete /gone.txt"
            << QStringList { QStringLiteral("%1 /d").arg(ScannerTest::Created), QStringLiteral("%1 /d/new.txt").arg(ScannerTest::Created),
                             QStringLiteral("%1 /gone.txt").arg(ScannerTest::Deleted) };
        newRow("edited") << QStringList { "/a.txt" } << "edit /a.txt"
                                << QStringList { QStringLiteral("%1 /a.txt").arg(ScannerTest::Modified) };
        newRow("folder hidden") << QStringList { "/d/x" } << "hide /d"
                                       << QStringList { QStringLiteral("%1 /d").arg(ScannerTest::Modified) };
        newRow("filtered and links")
            << QStringList { "/a.txt" } << "create /desktop.ini; create /.tmp$/cache; link /a.txt /l; link /x /dl"
            << QStringList {};
    }

    bool setUp()
    {
        if (!m_Database.create())
            return false;
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Dir.reset(new QTemporaryDir);
        m_Space = makeSpace(m_Dir->path());
        m_Store = CRecordingStore();
        return !m_Space.isNull();
    }

    void tearDown()
    {
        CPlatformFileSystem::setTestHideBirthTimes(false);
        m_Space.clear();
        delete m_Services;
        m_Services = nullptr;
    }
};
