#include <QtTest>

#include "CSyncModel.h"
#include "CSyncTestFixture.h"
#include "CSynchronizerFixture.h"
#include "CTestEnvironment.h"

Q_DECLARE_METATYPE(CRescanErrorInfo::Error)

// A member's file move that meets a change of this device's user the scan
// has not recorded yet.
class CSynchronizerMoveRacesTest : public QObject
{
    Q_OBJECT

    CSynchronizerFixture m_Fixture;
    QScopedPointer<CIdleSpaceTask> m_Task;

    CSpace *space() { return m_Fixture.m_Space.data(); }
    QString pathOf(const QString &relative) const { return m_Fixture.m_Root.toString() + relative; }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.init());
        m_Task.reset(new CIdleSpaceTask(m_Fixture.m_SpaceID));
        m_Task->prepare();
        m_Task->start();
    }

    void cleanup()
    {
        m_Task.reset();
        m_Fixture.cleanup();
    }

    // The member moves c.log to a name that a.txt holds here (or into a
    // folder virtual here): the file is taken out of the folder to be
    // written afresh. Meanwhile the user renamed, removed or replaced c.log
    // or a.txt. Taken for gone, the row lost its copy and the scan found
    // the renamed file new, a second entry, and the members ended with
    // different names. The scan goes first; nothing changes before it.
    void moveMeetingAChangeNotScannedYetWaitsForTheScan_data()
    {
        QTest::addColumn<QString>("newPath");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("renamedTo");
        QTest::addColumn<bool>("folderLeft");
        QTest::addColumn<CRescanErrorInfo::Error>("error");
        QTest::newRow("the moved file renamed in letter case")
            << "/" << "a.txt" << "c.log" << "C.log" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file renamed, the move in letter case")
            << "/" << "A.txt" << "c.log" << "e.log" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file removed") << "/" << "a.txt" << "c.log" << "" << false
                                                << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file replaced by a folder")
            << "/" << "a.txt" << "c.log" << "" << true << CRescanErrorInfo::NotAFile;
        QTest::newRow("the file holding the name renamed in letter case")
            << "/" << "a.txt" << "a.txt" << "A.txt" << false << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the file holding the name removed") << "/" << "A.TXT" << "a.txt" << "" << false
                                                           << CRescanErrorInfo::FileDoesNotExist;
        QTest::newRow("the moved file renamed, the move into a virtual folder")
            << "/v/" << "c.log" << "c.log" << "C.log" << false << CRescanErrorInfo::FileDoesNotExist;
    }

    void moveMeetingAChangeNotScannedYetWaitsForTheScan()
    {
        QFETCH(QString, newPath);
        QFETCH(QString, newName);
        QFETCH(QString, changed);
        QFETCH(QString, renamedTo);
        QFETCH(bool, folderLeft);
        QFETCH(CRescanErrorInfo::Error, error);
        const CDBFile moved = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("c.log"), "gamma", true);
        const CDBFile rival = m_Fixture.makeStoredFile(QStringLiteral("/"), QStringLiteral("a.txt"), "alpha", true);
        m_Fixture.makeFile(QStringLiteral("/"), QStringLiteral("v"),
                           CDBFileFlag::Directory | CDBFileFlag::Visible | CDBFileFlag::Virtual);
        const QString place = QStringLiteral("/") + changed;
        if (!renamedTo.isEmpty())
            QVERIFY(QFile::rename(pathOf(place), pathOf(QStringLiteral("/") + renamedTo)));
        else
            QVERIFY(QFile::remove(pathOf(place)));
        if (folderLeft)
            QVERIFY(QDir().mkdir(pathOf(place)));
        const QMap<QString, QByteArray> before = CSyncModel::readTree(m_Fixture.m_Root.toString(), QStringLiteral(".tmp$"));

        CEvent event = m_Fixture.remoteEvent(CEvent::ET_MoveFile);
        event.setByteArray(CEvent::AK_FileGlobalID, moved.getGlobalID());
        if (newPath != QLatin1String("/"))
            event.setString(CEvent::AK_FileNewPath, newPath);
        event.setString(CEvent::AK_FileNewName, newName);
        event.setBool(CEvent::AK_SourceTrashed, false);
        event.setBool(CEvent::AK_TargetTrashed, false);
        CSynchronizer synchronizer(space(), m_Task.data());
        QVERIFY(!synchronizer.process(event));
        QCOMPARE(synchronizer.getStatus(), CFSDBOperations::Rescan);
        const QList<CRescanErrorInfo> errors = space()->getRescanErrors();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().getError(), error);
        QCOMPARE(errors.first().getPath().toString(), pathOf(place));
        // Rows and folder as the user left them, for the scan to record.
        for (const CDBFile &row : { moved, rival }) {
            const CDBFile now = CSynchronizerFixture::file(row.getID());
            QCOMPARE(now.getPath(), row.getPath());
            QCOMPARE(now.getName(), row.getName());
            QCOMPARE(now.getFlags(), row.getFlags());
            QCOMPARE(now.getCurrentVersionIDInFS(), row.getCurrentVersionIDInFS());
        }
        QCOMPARE(CSyncModel::readTree(m_Fixture.m_Root.toString(), QStringLiteral(".tmp$")), before);
        QCOMPARE(m_Fixture.eventsOut().size(), 0);
    }
};

ZQ_TEST_MAIN(CSynchronizerMoveRacesTest)
#include "CSynchronizerMoveRacesTest.moc"
