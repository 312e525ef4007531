/*
 * Checks that a local edit not yet recorded as a version is still there after a remote event or a
 * purge has hit its file. Each data row pairs one arrival with one state of the copy in the
 * folder, in a fixture built anew for that row. The test stores two versions, writes the copy,
 * processes the event, runs the file cache's clean-up and then searches the folder and the version
 * cache for the edited bytes. Both processing helpers leave their status in a shared member that
 * the final checks read.
 */
#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"
#include "sync/CSpaceFileCache.h"
#include "sync/CSpaceFileCacheManager.h"

namespace {

// What reaches a.txt while the user's edit of it is not archived yet.
enum Arrival { Trash, NewVersionOfTheSameSize, NewVersionOfAnotherSize, CurrentVersion, VersionDeletion, Purge };

// The copy in the folder when it arrives.
enum Copy { SameSizeNewTime, SameSizeTimeKept, TouchedUnchanged, Longer };

// Five bytes, the same length as the "omega" that arrives as a new version, so size alone cannot
// tell the two apart.
const QByteArray Recorded = "alpha";
const QByteArray LongerV2 = "omega, longer";

QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

} // namespace

// Lets the enums travel through QTest::addColumn() and QFETCH. The macro specialises a Qt template
// and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Arrival)
Q_DECLARE_METATYPE(Copy)

// Remote events and purges against a local edit that the archiver has not
// recorded yet: an edit that keeps the size, the time or both is still an
// edit, and it outlives the event and the Space file cache's clean-up.
class CSynchronizerLocalEditsTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    // Made again for each data row, since it is built with the ID of that row's Space.
    QScopedPointer<CIdleSpaceTask> m_Task;
    // Copied out by process() and processQueued(), because the object that held it ends with the
    // call.
    CFSDBOperations::Status m_Status = CFSDBOperations::Success;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + relative; }

    // The way of the remote events, through the synchroniser. The boolean result is not checked by
    // the test, which judges by the status and by what is left on disk.
    bool process(CEvent &event)
    {
        CSynchronizer synchronizer(space(), m_Task.data());
        const bool result = synchronizer.process(event);
        m_Status = synchronizer.getStatus();
        return result;
    }

    // Hands the event straight to the file and database operations without the synchroniser. The
    // test sends the purge this way.
    bool processQueued(CEvent &event)
    {
        CFSDBOperations operations(space(), m_Task.data());
        const bool result = operations.process(event);
        m_Status = operations.getStatus();
        return result;
    }

    CEvent newVersion(const CDBFile &file, const CDBVersion &parent, const QByteArray &content)
    {
        // "BOBVERSION" is filled with zeros to 32 characters. A fixed ID is enough, as a data row
        // sends at most one new version into its own database.
        const QByteArray id = QByteArray("BOBVERSION").leftJustified(32, '0');
        CEvent event = m_Fixture.remoteEvent(CEvent::ET_NewFileVersion);
        CSynchronizerFixture::describeVersion(event, file.getGlobalID(), id, file.getPath(), file.getName(),
                                              m_Fixture.cacheContent(id, content), parent.getGlobalID());
        // Replaces the fixed size 5 and the dummy fingerprint from describeVersion() with those of
        // the content, so that the event agrees with what cacheContent() has stored.
        event.setUInt64(CEvent::AK_FileSize, quint64(content.size()));
        event.setByteArray(CEvent::AK_FileFingerPrint, md5(content));
        return event;
    }

    CEvent arrivalFor(Arrival arrival, const CDBFile &file, const CDBVersion &older, const CDBVersion &recorded)
    {
        switch (arrival) {
        // Trashing is a move without a new path or name: just the trashed state changes from
        // source to target.
        case Trash: {
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveFile);
            event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
            event.setBool(CEvent::AK_SourceTrashed, false);
            event.setBool(CEvent::AK_TargetTrashed, true);
            event.setByteArray(CEvent::AK_FileTrasherID, "DEVICE-BOB");
            event.setDateTime(CEvent::AK_FileTrashTime, QDateTime::fromMSecsSinceEpoch(9000000, Qt::UTC));
            return event;
        }
        case NewVersionOfTheSameSize:
            return newVersion(file, recorded, "omega");
        case NewVersionOfAnotherSize:
            return newVersion(file, recorded, LongerV2);
        case CurrentVersion: {
            // Sends the file back to version 1, whose content differs from the recorded version
            // and from each edit.
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_SetCurrentFileVersion);
            event.setByteArray(CEvent::AK_VersionGlobalID, older.getGlobalID());
            return event;
        }
        case VersionDeletion: {
            // Deletes the very version that the edit is based on and that the row names as present
            // in the folder.
            CEvent event = m_Fixture.remoteEvent(CEvent::ET_DeleteFileVersion);
            event.setByteArray(CEvent::AK_VersionGlobalID, recorded.getGlobalID());
            event.setDateTime(CEvent::AK_VersionDeleteTime, QDateTime::fromMSecsSinceEpoch(8000000, Qt::UTC));
            event.setByteArray(CEvent::AK_VersionDeleterID, event.header.getUserGlobalID());
            return event;
        }
        // Leaves the switch for the code below it, which builds the purge as this device's own
        // internal event.
        case Purge:
            break;
        }
        CEvent event = m_Fixture.ownEvent(CEvent::ET_PurgeFile, CEvent::EO_Internal);
        event.setByteArray(CEvent::AK_FileGlobalID, file.getGlobalID());
        return event;
    }

    // The edit is in the folder (in place or beside it) or is a version
    // whose content the version cache gives back.
    bool editSurvives(const QByteArray &edit)
    {
        // Walks hidden files and subfolders too and ignores names, so an edit that was moved aside
        // under another name still counts.
        QDirIterator files(m_Fixture.m_Root.toString(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll() == edit)
                return true;
        }
        CDBQuery rows = CDBQuery::createUnprepared(QStringLiteral("SELECT * FROM tbl_version"));
        if (!rows.execute())
            return false;
        for (const CDBVersion &version : CDBVersion::listFromQuery(rows)) {
            // The fingerprint is a cheap first test that spares copying out versions that cannot
            // be the edit.
            if (version.getFingerprint() != md5(edit))
                continue;
            // Lies beside the Space's folder, not in it, so the copy cannot be mistaken for a
            // surviving file by the walk above.
            const QString copy = m_Fixture.m_Folder->path() + QStringLiteral("/copy-") + QString::number(version.getID());
            QByteArray digest;
            // A matching row is not enough: the content must come back out of the archive with the
            // edit's digest, or the version does not count.
            if (m_Fixture.m_Archive->copyOut(m_Fixture.m_SpaceID, version.getResourceID(), version.getGlobalID(),
                                             CPath::fromLocalPath(copy), &digest, nullptr, true)
                && digest == md5(edit))
                return true;
        }
        return false;
    }

private slots:
    void init()
    {
        // Runs before each data row, so no row sees files, versions or cache entries of the one
        // before.
        QVERIFY(m_Fixture.init());
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
    }

    void cleanup()
    {
        // The task belongs to the Space of this row and goes before the fixture takes that Space
        // down.
        m_Task.reset();
        m_Fixture.cleanup();
    }

    void anUnarchivedEditOutlivesWhatArrives_data()
    {
        QTest::addColumn<Arrival>("arrival");
        QTest::addColumn<Copy>("copy");
        const QList<QPair<Arrival, const char *>> arrivals = {
            { Trash, "trash" },
            { NewVersionOfTheSameSize, "new version of the edit's size" },
            { NewVersionOfAnotherSize, "new version of another size" },
            { CurrentVersion, "current version" },
            { VersionDeletion, "version deletion" },
            { Purge, "queued purge" },
        };
        const QList<QPair<Copy, const char *>> copies = {
            { SameSizeNewTime, "same size, new time" },
            { SameSizeTimeKept, "same size, time kept" },
            { TouchedUnchanged, "touched, unchanged" },
            { Longer, "longer" },
        };
        // Crosses six arrivals with four copies into 24 rows, with names such as "queued purge,
        // longer".
        for (const auto &arrival : arrivals) {
            for (const auto &copy : copies)
                QTest::addRow("%s, %s", arrival.second, copy.second) << arrival.first << copy.first;
        }
    }

    void anUnarchivedEditOutlivesWhatArrives()
    {
        QFETCH(Arrival, arrival);
        QFETCH(Copy, copy);
        CDBFile file = m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("a.txt"));
        // Version 1 is the target of the CurrentVersion arrival. Version 2 becomes both the
        // current version and the one in the folder, which is the state before the user's edit.
        const CDBVersion older = m_Fixture.makeStoredVersion(file, 1, "older version");
        const CDBVersion recorded = m_Fixture.makeStoredVersion(file, 2, Recorded);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionID"), recorded.getID());
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("VersionNo"), 2);
        CSynchronizerFixture::setFileColumn(file.getID(), QStringLiteral("CurrentVersionIDInFS"), recorded.getID());
        // Read again so that the event and the checks start from the columns just set.
        file = CSynchronizerFixture::file(file.getID());

        // An edit of the size the arriving version would be taken for.
        const QByteArray sameSize = arrival == NewVersionOfAnotherSize ? LongerV2.toUpper() : Recorded.toUpper();
        // Upper case changes the bytes but not the length: "ALPHA" has 5 bytes like "alpha" and
        // "omega", and "OMEGA, LONGER" has 13 like the longer arriving version. The Longer copy
        // has 24 bytes and so matches neither.
        const QByteArray onDisk = copy == TouchedUnchanged ? Recorded
            : copy == Longer                               ? QByteArray("alpha, edited and longer")
                                                           : sameSize;
        QVERIFY(m_Fixture.writeInSpace(QStringLiteral("/a.txt"), onDisk));
        // Gives the edit the recorded version's time. Where the size is the same as well, as with
        // "ALPHA" against "alpha", only the content shows that the file was changed.
        if (copy == SameSizeTimeKept) {
            QFile edited(pathOf(QStringLiteral("/a.txt")));
            // ReadWrite keeps the content; WriteOnly alone would empty the file before its time is
            // set.
            QVERIFY(edited.open(QIODevice::ReadWrite));
            QVERIFY(edited.setFileTime(recorded.getCreateTime(), QFileDevice::FileModificationTime));
        }

        CEvent event = arrivalFor(arrival, file, older, recorded);
        if (arrival == Purge)
            processQueued(event);
        else
            process(event);

        // What the clean-up at the end of the log removes goes first.
        CSpaceFileCache *cache = sSpaceFileCacheManager()->getSpaceFileCache(m_Fixture.m_SpaceID);
        // The clean-up runs before the checks, so an edit that the event spared but the clean-up
        // removed still fails the test.
        QVERIFY(cache);
        QVERIFY(cache->invalidate());
        QVERIFY(cache->cleanup());

        // Here the copy holds the recorded bytes, which the version cache has anyway, so a search
        // for them would prove nothing. What counts is that a mere change of time does not hold
        // the event up.
        if (copy == TouchedUnchanged) {
            // The recorded version unchanged: the event went ahead.
            QVERIFY2(m_Status != CFSDBOperations::Delay, qPrintable(QString::number(m_Status)));
            return;
        }
        QVERIFY2(editSurvives(onDisk), qPrintable(QStringLiteral("status %1").arg(m_Status)));
        // An edit left in place is never recorded as a version it is not:
        // the archiver still finds it changed.
        const CDBFile after = CSynchronizerFixture::file(file.getID());
        // Applies when the edit still lies at its old place and the row names a version for the
        // folder; with ID 0 the row claims none and there is nothing to compare.
        if (m_Fixture.readInSpace(QStringLiteral("/a.txt")) == onDisk && after.getCurrentVersionIDInFS() != 0) {
            const CDBVersion inFS = CDBVersion::getByID(after.getCurrentVersionIDInFS());
            // Either the row still names version 2, so the edit shows as a change, or it names a
            // version with the edit's own digest. If it named Bob's "omega" while the file holds
            // "ALPHA", the edit would pass for that version.
            QVERIFY(inFS.getID() == recorded.getID() || inFS.getFingerprint() == md5(onDisk));
        }
    }
};

// The test class is defined in a .cpp file, so the moc output is included after it. Qt Test finds
// the private slots through that meta-object.
ZQ_TEST_MAIN(CSynchronizerLocalEditsTest)
#include "CSynchronizerLocalEditsTest.moc"
