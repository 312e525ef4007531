/*
 * Drives the version list against a test database. The tests insert versions of one file with
 * version(), load them through setFileID and read back texts, fonts, icons and overlays, or select
 * rows, call an action slot and look at what reached the hand-over object, the launcher or the
 * transfer table. init sets up the fixture, the file and the launcher anew for each test, and
 * cleanup takes them down. Versions are normally inserted before setFileID; what is written later
 * has to be announced through CSwitchBoard. The header menu and screenshot tests use a list of
 * their own, apart from the main form's.
 */
#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>

#include "../app/CRecordingLauncher.h"
#include "../support/CGuiTest.h"
#include "CControllerFixture.h"
#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CVersionModel.h"
#include "ZQ2DataModules/CVersionModelItem.h"
#include "db/CDBVersionFlag.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CModalSeam.h"
#include "gui/CSideWindowSharedSpaceInfo.h"

// The version list: rows, numbers, marks, order and in-place updates, and
// the version actions as GUI event groups.
class CVersionModelTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;
    CRecordingLauncher m_Launcher;
    // Made anew in init; version() attaches its rows to this file, so it is usable only after init
    // has run.
    CDBFile m_File;

    CVersionModel *list() const { return sMainFormBase()->versionModel(); }

    // A version of m_File: number 0 for none; made the one in the folder
    // when inFolder.
    quint32 version(quint32 number, quint32 flags, bool inFolder = false, quint32 parent = 0, bool deletedBy = false)
    {
        // The values derive from the number and m_Counter, so that versions differ even when they
        // share a number. With the counter at 0, version(1, 0) gives size 1001, global ID "V1" and
        // create time 2001.
        CDBVersion row;
        row.setSpaceID(m_Fixture.m_SpaceID);
        row.setFileID(m_File.getID());
        row.setFlags(flags);
        row.setSize(1000 + number);
        row.setVersionNo(number);
        row.setParentVersionID(parent);
        // The counter is raised here, and the resource ID and create time below use the raised
        // value, so this line has to come before them.
        row.setGlobalID(QByteArray("V") + QByteArray::number(++m_Counter));
        row.setResourceID(QByteArray("RES").leftJustified(30, '0') + QByteArray::number(m_Counter));
        row.setFingerprint(QByteArray(16, 'f'));
        row.setCreateTime(2000.0 + m_Counter);
        row.setCreatorID(1);
        if (deletedBy) {
            row.setDeleterID(1);
            row.setDeleteTime(5000.0);
        }
        if (!row.insert())
            return 0;
        if (inFolder) {
            // The file's current version and its version in the folder are two separate fields.
            // Both are set here; the bold face follows the second, as the rows test shows by
            // changing that one alone.
            CDBAPI api;
            api.setFileCurrentVersionID(m_File.getID(), row.getID());
            api.setFileCurrentVersionIDInFS(m_File.getID(), row.getID());
        }
        // The rows were written straight to the database, so cached items are dropped for the list
        // to read the new state.
        sGuiItemCache()->clear();
        return row.getID();
    }
    // Goes on counting through the whole run, as QtTest uses one test object for all tests, so
    // fixed values such as "V1" can't be expected in a test.
    int m_Counter = 0;

    // Finds a row by its version ID, since its position changes with the sort order. Gives nullptr
    // when the version is not listed; the tests use the result without a check, so the version
    // must have been loaded.
    CVersionModelItem *row(quint32 versionID) const
    {
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            auto *item = dynamic_cast<CVersionModelItem *>(list()->topLevelItem(i));
            if (item && item->versionID() == versionID)
                return item;
        }
        return nullptr;
    }

    // Replaces the selection. Each ID needs a row in the list, because the result of row() is used
    // directly.
    void selectVersions(const QList<quint32> &ids)
    {
        list()->clearSelection();
        for (quint32 id : ids)
            row(id)->setSelected(true);
    }

private slots:
    void init()
    {
        QVERIFY(m_Fixture.setUpController());
        m_File = m_Fixture.row(QStringLiteral("/"), QStringLiteral("report.txt"), CGuiOperationFixture::File);
        // A fresh recorder, so that files opened in the test before don't show up in opened().
        m_Launcher = CRecordingLauncher();
        CDesktopLauncher::install(&m_Launcher);
        // Starts without a file. Loading the same file again keeps its rows, so the test's own
        // setFileID should be a real change.
        list()->setFileID(0);
    }

    // QtTest calls this after a failed test too. The list is emptied and the launcher taken out
    // while the fixture is still set up.
    void cleanup()
    {
        list()->setFileID(0);
        CDesktopLauncher::install(nullptr);
        m_Fixture.tearDownController();
    }

    void rowsShowNumbersMarksAndTheVersionInTheFolder()
    {
        const quint32 first = version(1, CDBVersionFlag::Archived);
        const quint32 second = version(2, 0, true, first);
        const quint32 unnumbered = version(0, 0);
        const quint32 deleted = version(3, CDBVersionFlag::Deleted | CDBVersionFlag::Conflicted);
        dbtest::exec(QStringLiteral("INSERT INTO tbl_comment (SpaceID, FileID, VersionID, CreatorID, CreateTime, GlobalID, "
                                    "Comment) VALUES (%1, %2, %3, 1, 10, 'C1', 'fine')")
                         .arg(m_Fixture.m_SpaceID)
                         .arg(m_File.getID())
                         .arg(second));
        list()->setFileID(m_File.getID());
        // Stays alive to the end of the function, so it also watches the model signals of the
        // change made at the end.
        QAbstractItemModelTester tester(list()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(list()->columnCount(), 9);
        QCOMPARE(list()->topLevelItemCount(), 4);
        QCOMPARE(row(first)->text(0), QStringLiteral("Version 1"));
        // The 1 is the number of the version passed as parent when second was made.
        QCOMPARE(row(second)->text(4), QStringLiteral("1"));
        // The stored number is 0, yet the row shows a number with (*) as its mark. The deleted
        // version, stored with number 3, does not keep 3 from being used here.
        QCOMPARE(row(unnumbered)->text(0), QStringLiteral("Version 3 (*)"));
        // Column 0 carries the version ID under Qt::UserRole, and the delete action reads it from
        // there.
        QCOMPARE(row(first)->data(0, Qt::UserRole).toUInt(), first);
        QVERIFY(row(second)->hasComment());
        QVERIFY(!row(second)->icon(7).isNull());
        QVERIFY(row(first)->icon(7).isNull());
        // Only the version in the folder is bold, in every column.
        QVERIFY(row(second)->font(0).bold() && row(second)->font(8).bold());
        QVERIFY(!row(first)->font(0).bold());

        const CDBFile file = sGuiItemCache()->getFile(m_File.getID());
        // The overlay depends on the file as well as the version. second and unnumbered both have
        // no flags, but second is the version in the folder and gets no mark, while unnumbered is
        // shown as not available. For deleted, the deleted mark wins over the conflicted one.
        auto overlay = [&file](quint32 id) { return CVersionModelItem::getOverlay(sGuiItemCache()->getVersion(id), file); };
        QCOMPARE(overlay(first), int(CAppIcons::OV_NONE));
        QCOMPARE(overlay(second), int(CAppIcons::OV_NONE));
        QCOMPARE(overlay(unnumbered), int(CAppIcons::OV_NOT_AVAILABLE));
        QCOMPARE(overlay(deleted), int(CAppIcons::OV_DELETED));
        QCOMPARE(row(first)->toolTip(0), QString());
        QCOMPARE(row(second)->toolTip(3), QStringLiteral("version is not in cache."));
        // One line for each state that applies, in a fixed order. second has the cache line
        // although its overlay is empty, so tool tip and overlay don't follow the same rule.
        QCOMPARE(row(deleted)->toolTip(0),
                 QStringLiteral("version is conflicted.\nversion is not in cache.\nversion is deleted."));
        // With nothing to say the function gives an invalid QVariant, which the row's toolTip()
        // above turns into an empty string.
        QVERIFY(!CVersionModelItem::getToolTip(sGuiItemCache()->getVersion(first)).isValid());

        // The bold face follows the next change report.
        CDBAPI api;
        api.setFileCurrentVersionIDInFS(m_File.getID(), first);
        // Cleared before the signal, so that the list's handler reads the changed file and not the
        // cached one.
        sGuiItemCache()->clear();
        emit CSwitchBoard::instance()->fileEntryChanged(CDBFile::getByID(m_File.getID()));
        // The update need not be finished when emit returns, so the check is repeated until it
        // holds or times out.
        QTRY_VERIFY(row(first)->font(0).bold());
        QVERIFY(!row(second)->font(0).bold());
    }

    void numberedVersionsSortFirst()
    {
        // Inserted in the opposite of the expected order. An ordering by the stored number alone
        // would also fail, as it would put 0 before 1 and 2.
        const quint32 unnumbered = version(0, 0);
        const quint32 two = version(2, 0);
        const quint32 one = version(1, 0);
        list()->setFileID(m_File.getID());
        list()->sortItems(0, Qt::AscendingOrder);
        QList<quint32> order;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            order.append(list()->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
        QCOMPARE(order, (QList<quint32>{one, two, unnumbered}));
    }

    void sameFileKeepsRowsAndSelectionAnotherEmptiesTheList()
    {
        const quint32 first = version(1, 0, true);
        list()->setFileID(m_File.getID());
        selectVersions({first});
        // Kept as a pointer to prove that the row is updated in place: a rebuilt list would hold a
        // different item for the same version.
        CVersionModelItem *kept = row(first);
        const quint32 added = version(2, 0);
        emit CSwitchBoard::instance()->versionEntryChanged(CDBVersion::getByID(added));
        QTRY_COMPARE(list()->topLevelItemCount(), 2);
        QCOMPARE(row(first), kept);
        QCOMPARE(list()->getSelectedVersionIDs(), QList<quint32>{first});

        // A folder has no versions, so the list becomes empty, but it must still remember the new
        // ID as its current file.
        const quint32 folder = m_Fixture.row(QStringLiteral("/"), QStringLiteral("docs"), CGuiOperationFixture::Dir).getID();
        list()->setFileID(folder);
        QCOMPARE(list()->topLevelItemCount(), 0);
        QCOMPARE(list()->currentFileID(), folder);
    }

    void onlyALocaleChangeRebuildsTheRows()
    {
        const quint32 first = version(1, 0, true);
        list()->setFileID(m_File.getID());
        // This text is in neither the database nor the cache, so it lasts just as long as the row
        // is not filled again. sendEvent delivers at once, and no waiting is needed.
        row(first)->setText(1, QStringLiteral("stale"));
        QEvent language(QEvent::LanguageChange);
        QCoreApplication::sendEvent(list(), &language);
        QCOMPARE(row(first)->text(1), QStringLiteral("stale"));
        QEvent locale(QEvent::LocaleChange);
        QCoreApplication::sendEvent(list(), &locale);
        QVERIFY(row(first)->text(1) != QLatin1String("stale"));
    }

    void currentRowShowsTheVersionInTheSidePane()
    {
        const quint32 first = version(1, 0, true);
        list()->setFileID(m_File.getID());
        // The side pane follows the current item; no row is selected explicitly here.
        list()->setCurrentItem(row(first));
        QCOMPARE(sMainFormBase()->sharedSpaceInfo()->shownVersionID(), first);
        QCOMPARE(sMainFormBase()->sharedSpaceInfo()->shownFileID(), m_File.getID());
    }

    void openingTheVersionInTheFolderOpensTheFile()
    {
        const quint32 current = version(1, CDBVersionFlag::Archived, true);
        // The file must exist on disk, and its path is what the launcher is expected to receive.
        const QString path = m_Fixture.writeFile(QStringLiteral("Team"), QStringLiteral("/"), QStringLiteral("report.txt"));
        list()->setFileID(m_File.getID());
        m_Fixture.select({m_Fixture.item(m_File.getID())});
        selectVersions({current});
        list()->onVersionOpen();
        QTRY_COMPARE(m_Launcher.opened(), QStringList{path});
        // The version is already in the folder, so opening it must not hand over any event.
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
    }

    void openingAnOlderVersionExportsItFirst()
    {
        const quint32 older = version(1, CDBVersionFlag::Archived);
        // This newer version takes the place in the folder, which leaves the first one without a
        // local file.
        version(2, CDBVersionFlag::Archived, true);
        list()->setFileID(m_File.getID());
        selectVersions({older});
        m_Fixture.m_HandOver.m_AutoResult = -1;
        list()->onVersionOpen();
        const CGuiEventEntryList added = m_Fixture.m_HandOver.addedEntries();
        QCOMPARE(CControllerFixture::typesOf(added), QList<int>{CEvent::ET_ExportFileVersion});
        QCOMPARE(m_Fixture.progressList()->rows().first()->grpBoxEvent->title(), QStringLiteral("Restore Versions"));
        // So far only the export has been handed over, so nothing may have been opened yet.
        QVERIFY(m_Launcher.opened().isEmpty());
    }

    void versionActionsGenerateTheirEvents_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("make current") << "current" << "Make Version Current";
        QTest::newRow("delete") << "delete" << "Delete Versions";
        QTest::newRow("unpublish") << "unpublish" << "Unpublish Version";
    }
    void versionActionsGenerateTheirEvents()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        const quint32 older = version(1, CDBVersionFlag::Archived);
        version(2, CDBVersionFlag::Archived, true);
        // The same data serves all three actions. The older version is published, which gives
        // "unpublish" something to act on and shows the icon in column 8.
        dbtest::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublishPhase, "
                                    "PublisherID, PublishTime, PublishName) VALUES (%1, %2, %3, 2, 1, 10, 'report.txt')")
                         .arg(m_Fixture.m_SpaceID)
                         .arg(m_File.getID())
                         .arg(older));
        list()->setFileID(m_File.getID());
        QVERIFY(row(older)->isPublished());
        QVERIFY(!row(older)->icon(8).isNull());
        selectVersions({older});
        list()->setCurrentItem(row(older));
        m_Fixture.m_HandOver.m_AutoResult = -1;
        if (action == "current")
            list()->onGetSelectedVersionForCurrent();
        else if (action == "delete")
            list()->onGetSelectedVersionForDelete();
        else
            list()->onGetSelectedVersionForUnPublish();
        QVERIFY(!m_Fixture.m_HandOver.m_Added.isEmpty());
        QCOMPARE(m_Fixture.progressList()->rows().first()->grpBoxEvent->title(), title);
    }

    void versionIdThatDoesNotConvertSendsNothing()
    {
        const quint32 first = version(1, 0, true);
        list()->setFileID(m_File.getID());
        // Breaks only the ID stored in the item. selectVersions must still find the row after
        // this, so row() relies on versionID() being unaffected.
        row(first)->setData(0, Qt::UserRole, QStringLiteral("not a number"));
        selectVersions({first});
        CAssertSpy spy;
        list()->onGetSelectedVersionForDelete();
        // The failed conversion must raise exactly one assertion, on the expression "ok", and the
        // action must then stop before it hands anything over.
        QCOMPARE(spy.expressions(), QStringList{"ok"});
        QVERIFY(m_Fixture.m_HandOver.m_Added.isEmpty());
    }

    void downloadAsksForTheVersionsContent()
    {
        const quint32 older = version(1, 0);
        list()->setFileID(m_File.getID());
        selectVersions({older});
        list()->onVersionDownload();
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT ResourceID FROM tbl_transferload")).toByteArray(),
                 CDBVersion::getByID(older).getResourceID());
    }

    // The header's menu offers the columns after the first; a chosen one
    // is hidden.
    void headerMenuHidesAColumn()
    {
        // A separate view, so that the hidden column does not carry over to the main form's list.
        CVersionModel view;
        QStringList offered;
        // Set before the request, because the menu is answered from this function and not by a
        // user.
        CModalSeam::setMenuAnswerer([&offered](QMenu &menu) -> QAction * {
            for (QAction *action : menu.actions())
                offered << action->text();
            // The first column is not offered, so the action at index i stands for column i + 1:
            // index 1 hides column 2, and column 1 stays visible.
            QAction *chosen = menu.actions().value(1);
            chosen->trigger(); // as a click toggles it
            return chosen;
        });
        emit view.header()->customContextMenuRequested(QPoint());
        // Removed again because the lambda refers to the local list offered, which is gone when
        // the test ends.
        CModalSeam::setMenuAnswerer({});
        QCOMPARE(offered.size(), view.columnCount() - 1);
        QVERIFY(view.header()->isSectionHidden(2));
        QVERIFY(!view.header()->isSectionHidden(1));
    }

    void screenshot()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the picture is taken under Xvfb");
        const quint32 first = version(1, CDBVersionFlag::Archived);
        version(2, 0, true, first);
        const quint32 published = version(3, CDBVersionFlag::Archived, false, first);
        version(0, 0);
        // Covers the one case with a deleter: the last argument fills in the deleter and the
        // delete time in addition to the flag.
        version(4, CDBVersionFlag::Deleted, false, published, true);
        dbtest::exec(QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublishPhase, "
                                    "PublisherID, PublishTime, PublishName) VALUES (%1, %2, %3, 2, 1, 10, 'report.txt')")
                         .arg(m_Fixture.m_SpaceID)
                         .arg(m_File.getID())
                         .arg(published));
        CVersionModel view;
        view.setFileID(m_File.getID());
        view.resize(1000, 200);
        for (int column = 0; column < view.columnCount(); ++column)
            view.resizeColumnToContents(column);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // An exposed window need not be fully painted yet, so the event loop gets a little more
        // time before the picture is taken.
        QTest::qWait(100);
        const QImage image = GuiTest::keepScreenshot(&view, QStringLiteral("ZQ2DataModules-version-list"));
        QVERIFY(GuiTest::hasDifferentPixels(image));
        QCOMPARE(view.topLevelItemCount(), 5);
    }
};

ZQ_GUI_TEST_MAIN(CVersionModelTest)
#include "CVersionModelTest.moc"
